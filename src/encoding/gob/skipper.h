// Skipping values the receiver has no place for: fields its record lacks,
// values decoded into nothing. Works from the stream's type definitions
// alone, so it reads past values of any type, including records, maps,
// interface values (which may carry new definitions) and the byte strings
// of GobEncoder, BinaryMarshaler and TextMarshaler types.
//
// Thread-safety: runs on the caller's StreamReader; not for concurrent use.
#pragma once

#include "base/error.h"
#include "encoding/gob/stream_reader.h"
#include "encoding/gob/type_id.h"

namespace norq::encoding::gob {

// Reads past one value of type id in the current message; depth is the
// nesting of the value.
base::Error SkipValue(StreamReader& in, TypeId id, int depth);

// Reads past a value that stands alone (top level or inside an interface):
// a record, or a one-field record with delta 0.
base::Error SkipTop(StreamReader& in, TypeId id, int depth);

}  // namespace norq::encoding::gob
