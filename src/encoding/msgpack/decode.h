// Unmarshal: MessagePack bytes back into a described value.
//
// The input must hold exactly one value; it is checked whole first, so
// truncated or malformed input (or bytes after the value) changes nothing.
// Records are read from maps keyed by exact Go field names; unknown keys
// are skipped and fields without a key keep their values. Integers of any
// width go into any integer field that holds the value, and into floating
// point fields; strings come from str, []byte from bin; nil gives a nil
// pointer, interface, slice, map or []byte and the zero value of anything
// else; times come from the array of Unix seconds and nanoseconds that the
// encoder writes, in UTC. An interface{} receives bool, int64 (uint64 above
// its range), float32, float64, string, []byte, []interface {} or
// map[string]interface {}. Slices and maps are replaced, not merged.
//
// A value that does not fit its destination ends the decoding with an
// ErrTypeMismatch error naming the field path and the input offset; the
// destination may then be partly filled.
//
// Thread-safety: reentrant; the destination must not be shared while it is
// filled.
#pragma once

#include <string_view>

#include "base/error.h"
#include "reflect/describe.h"
#include "reflect/type_info.h"

namespace norq::encoding::msgpack {

base::Error UnmarshalValue(std::string_view data, const reflect::TypeInfo& t, void* v);

template <class T>
base::Error Unmarshal(std::string_view data, T* v) {
  return UnmarshalValue(data, reflect::TypeOf<T>(), v);
}

}  // namespace norq::encoding::msgpack
