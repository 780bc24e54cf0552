// The type checks behind function registration: validateType, which
// refuses types the typed-value stream cannot carry (a record without
// exported fields anywhere inside), and registerType, which gives the
// request and response types of a function their names on the wire.
//
// Verdicts are remembered per type for the whole process, so a record that
// refers to itself is examined once and accepted when met again.
//
// Thread-safety: start-up only; not safe for concurrent use.
#pragma once

#include <string>

#include "reflect/type_info.h"

namespace norq::quobe {

// validateType: "" when the type may travel, else why not.
std::string ValidateType(const reflect::TypeInfo& type);

// registerType's checks for role ("request" or "response") of function
// name: "" when the type is fit and registered, else the refusal.
// registered is the type to register with the stream for it: with every
// level of pointer removed, a pointer to a record, or the array, map or
// slice itself; null for kinds that need no registration.
std::string RegisterType(const std::string& role, const std::string& name,
                         const reflect::TypeInfo& type, const reflect::TypeInfo* registered);

}  // namespace norq::quobe
