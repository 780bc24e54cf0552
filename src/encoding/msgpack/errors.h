// The error values of the MessagePack codec.
//
// Every error the codec returns wraps one of these sentinels, so callers
// test the kind with base::Is and read the details in the message.
//
// Thread-safety: immutable values.
#pragma once

#include "base/error.h"

namespace norq::encoding::msgpack {

// The input ends inside a value: "msgpack: unexpected end of data".
extern const base::Error ErrUnexpectedEnd;
// Bytes that are no MessagePack value, or one that cannot stand where it
// stands (the never-used code 0xc1, a non-string key of a record, bytes
// after the value, nanoseconds outside a second).
extern const base::Error ErrMalformed;
// A well-formed value that does not fit its destination: a string into an
// integer, 300 into a uint8, a negative number into an unsigned field.
extern const base::Error ErrTypeMismatch;
// A value the encoder cannot write (a type without a MessagePack form, a
// string longer than 2^32-1 bytes).
extern const base::Error ErrUnsupported;
// Nesting deeper than the calling thread's stack allows.
extern const base::Error ErrExceededMaxDepth;

}  // namespace norq::encoding::msgpack
