// Go's io.EOF and io.ErrUnexpectedEOF, the one pair of sentinels that every
// reader of a stream here returns (connections, the JSON and typed-value
// decoders, HTTP bodies), so that an end of input from one layer compares
// equal, with Is, to the same end from another.
//
// Thread-safety: immutable, made once at start-up.
#pragma once

#include "base/error.h"

namespace norq::base {

// "EOF": the input ended where a value may end, or nothing came at all.
extern const Error ErrEOF;
// "unexpected EOF": the input ended inside a value.
extern const Error ErrUnexpectedEOF;

}  // namespace norq::base
