// Marshal: a described record (or string-keyed map) to the BSON document a
// Go control plane writes for the same data through its document-store
// drivers, whose codec registry is the one compatible with the legacy
// client.
//
// Keys come from the `bson` tag, else the Go field name in lower case; "-"
// skips a field, omitempty leaves out empty values (a record only when all
// its fields are empty, a type with IsZero when that says so), inline
// flattens a record, a record pointer or a string-keyed map into the
// parent, and an embedded record without inline is a sub-document under
// its lower-cased type name. Integers: int8..int32, uint8 and uint16 as
// int32; int, uint and uint32 as int32 when they fit, else int64; int64 and
// uint64 as int64 (minsize writes int32 when it fits); floats as double.
// Nil slices, maps and []byte are written empty ([], {}, empty binary), as
// the legacy client does; nil pointers and interfaces as null. time.Time is
// a UTC datetime in milliseconds; []byte and raw JSON are binary subtype 0;
// maps are written in ascending key order. A type's own MarshalBSONValue
// takes precedence over its kind.
//
// Thread-safety: reentrant; values are only read.
#pragma once

#include <string>

#include "base/error.h"
#include "reflect/describe.h"
#include "reflect/type_info.h"

struct _bson_t;
typedef struct _bson_t bson_t;

namespace norq::encoding::bson {

// Appends the elements of the record or map v of type t to the open
// document *doc, following pointers and interfaces (a nil one is an
// error). On error *doc may hold some of the elements.
base::Error AppendDocument(bson_t* doc, const reflect::TypeInfo& t, const void* v);

// The raw bytes of the document that v of type t encodes to; *out is
// cleared on error.
base::Error MarshalValue(const reflect::TypeInfo& t, const void* v, std::string* out);

template <class T>
base::Error Marshal(const T& v, std::string* out) {
  return MarshalValue(reflect::TypeOf<T>(), &v, out);
}

}  // namespace norq::encoding::bson
