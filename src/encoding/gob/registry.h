// The names under which values travel in interface fields of the stream.
//
// A value stored in an interface{} field is sent with the name its type was
// registered under ("*quobe.dispatcherRequest", "[]string", "int64"), and a
// receiver makes a value of the type registered under the name it reads.
// The table itself is the process-wide one of reflect/registry.h; this layer
// adds gob's rules: Go's basic types and slices of them are known without
// registration, under Go's names, and a type registered as a pointer also
// names values of the type it points to, as Go's gob.Register does.
//
// Registration belongs to start-up; lookups may run on any thread.
//
// Thread-safety: safe for concurrent use from multiple threads.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "reflect/describe.h"
#include "reflect/type_info.h"

namespace norq::encoding::gob {

// Go's gob.RegisterName. Registering the same type under the same name
// again is harmless; a name or a type already taken otherwise is an error.
base::Error RegisterName(std::string name, const reflect::TypeInfo& type);
// Go's gob.Register: the name is the type's %T text, so a pointer to a
// record travels as "*pkg.Record".
base::Error Register(const reflect::TypeInfo& type);

template <class T>
base::Error Register() {
  return gob::Register(reflect::TypeOf<T>());
}
template <class T>
base::Error RegisterName(std::string name) {
  return gob::RegisterName(std::move(name), reflect::TypeOf<T>());
}

// The name values of type travel under, or "" when it has none.
std::string NameOf(const reflect::TypeInfo& type);
// The type registered under name, or null.
const reflect::TypeInfo* TypeNamed(std::string_view name);

}  // namespace norq::encoding::gob
