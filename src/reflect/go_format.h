// Printing described values with the Go-style formatter (base/gofmt.h):
// %T is the Go type name and %v (with %+v and the other verbs applied to
// each element) follows Go's fmt: records as {a b} or {Name:a Age:b},
// lists as [a b], maps as map[k:v], pointers to composites as &{...}, nil
// as <nil>, and a type's own String() wherever Go would call it.
//
// The macros of describe.h declare the hooks for records and named types;
// the library value types get theirs here.
//
// Thread-safety: reentrant.
#pragma once

#include <string>

#include "base/gofmt.h"
#include "reflect/bytes.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"
#include "reflect/map.h"
#include "reflect/ptr.h"
#include "reflect/slice.h"
#include "reflect/type_info.h"

namespace norq::reflect {

// Prints the value v of type t for the state's verb and flags.
void FormatValue(const TypeInfo& t, const void* v, base::FmtState& st);

template <class T>
void GoFormat(const Slice<T>& v, base::FmtState& st) {
  FormatValue(TypeOf<Slice<T>>(), &v, st);
}
template <class T>
std::string GoTypeName(const Slice<T>*) {
  return TypeOf<Slice<T>>().String();
}
template <class K, class V>
void GoFormat(const Map<K, V>& v, base::FmtState& st) {
  FormatValue(TypeOf<Map<K, V>>(), &v, st);
}
template <class K, class V>
std::string GoTypeName(const Map<K, V>*) {
  return TypeOf<Map<K, V>>().String();
}
template <class T>
void GoFormat(const Ptr<T>& v, base::FmtState& st) {
  FormatValue(TypeOf<Ptr<T>>(), &v, st);
}
template <class T>
std::string GoTypeName(const Ptr<T>*) {
  return TypeOf<Ptr<T>>().String();
}
void GoFormat(const Bytes& v, base::FmtState& st);
std::string GoTypeName(const Bytes*);
void GoFormat(const Dynamic& v, base::FmtState& st);
// %T of an interface value names the held value's type, or "<nil>".
std::string GoTypeName(const Dynamic* v);

}  // namespace norq::reflect
