// Unmarshal: a BSON document into a described value, reading what a Go
// control plane's document-store drivers write.
//
// The whole document is checked for structure first, so a truncated or
// malformed one changes nothing. Records are zeroed before they are filled,
// so a key missing from the document reads as the empty value. Keys match
// fields exactly, then by their lower-cased form; unknown keys go to an
// inline map when the record has one and are skipped otherwise. Integer
// fields accept int32, int64, whole doubles and booleans (range-checked);
// null reads as the zero value (nil for pointers, slices, maps and
// interfaces); datetimes read as times in the local zone. An interface{}
// field receives a generic tree: documents as map[string]interface{},
// arrays as []interface{}, int32 as int, int64, float64, string, bool, nil, time,
// []byte for generic binary and the primitive types of primitive.h for the
// rest. A type's own UnmarshalBSONValue takes precedence over its kind.
// Errors name the key path: "error decoding key a.b: cannot decode string
// into an integer type".
//
// Thread-safety: reentrant; the destination must not be shared while it is
// filled.
#pragma once

#include <string_view>

#include "base/error.h"
#include "reflect/describe.h"
#include "reflect/type_info.h"

namespace norq::encoding::bson {

// Decodes the document data into v of type t: a record, a map, a pointer to
// one of those, or an interface{}.
base::Error UnmarshalValue(std::string_view data, const reflect::TypeInfo& t, void* v);

template <class T>
base::Error Unmarshal(std::string_view data, T* v) {
  return UnmarshalValue(data, reflect::TypeOf<T>(), v);
}

}  // namespace norq::encoding::bson
