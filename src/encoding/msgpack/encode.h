// Marshal: any described value to MessagePack, in the forms the readers of
// the analytics hand-off list expect.
//
// Records are maps keyed by their Go field names in declaration order
// (fields.h), with no field left out; integers take the smallest form that
// holds them, non-negative values the unsigned forms; float32 and float64
// keep their widths; strings are str, []byte is bin; a nil pointer,
// interface, slice, map or []byte is nil, while an empty slice or map is an
// empty array or map; map entries are written in ascending key order, so
// equal values always give equal bytes; an interface{} is written by the
// type it holds. A time.Time is the two-element array of its whole seconds
// since the Unix epoch and the nanoseconds within that second (the readers
// take it apart as such, not as MessagePack's timestamp extension). The
// types' JSON, text and binary methods play no part.
//
// Thread-safety: reentrant; values are only read.
#pragma once

#include <string>

#include "base/error.h"
#include "reflect/describe.h"
#include "reflect/type_info.h"

namespace norq::encoding::msgpack {

// Appends the encoding of the value v of type t to *out. On error *out is
// left as it was.
base::Error AppendValue(std::string* out, const reflect::TypeInfo& t, const void* v);

// *out holds exactly the encoding of v (cleared on error).
template <class T>
base::Error Marshal(const T& v, std::string* out) {
  out->clear();
  return AppendValue(out, reflect::TypeOf<T>(), &v);
}

}  // namespace norq::encoding::msgpack
