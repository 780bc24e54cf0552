// ValueText: a described value printed as Go's %v prints it, for the
// kinds a configuration record holds (scalars, texts, lists, maps,
// records); values of other kinds fall back to their JSON text.
//
// Thread-safety: pure function; the value is only read.
#pragma once

#include <string>

#include "reflect/type_info.h"

namespace norq::drask {

std::string ValueText(const reflect::TypeInfo& t, const void* v);

}  // namespace norq::drask
