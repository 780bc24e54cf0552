// The process-wide table of types by Go name, for codecs that carry type
// names on the wire (a gob interface value names its concrete type) and
// must make a value of the named type when reading.
//
// Thread-safety: safe for concurrent use from multiple threads.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "reflect/type_info.h"

namespace norq::reflect {

// Registers type under name (by default its %T text). Registering the same
// type under the same name again is a no-op; a different type under a name
// already taken, or one type under two names, is an error, as gob reports.
base::Error RegisterName(std::string name, const TypeInfo& type);
base::Error Register(const TypeInfo& type);

// The type registered under name, or null.
const TypeInfo* LookupName(std::string_view name);
// The name type was registered under, or "" when it was not.
std::string RegisteredName(const TypeInfo& type);

}  // namespace norq::reflect
