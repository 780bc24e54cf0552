// The sentinel errors of the typed-value stream, compared with base::Is.
//
// ErrEOF and ErrUnexpectedEOF carry Go's io texts, so that a reader of the
// stream can tell a clean end between values ("EOF") from a stream cut in
// the middle of one ("unexpected EOF"), as the RPC server must.
//
// Thread-safety: the sentinels are immutable and made once.
#pragma once

#include <string>

#include "base/error.h"

namespace norq::encoding::gob {

// The input ended cleanly before the first byte of a value.
const base::Error& ErrEOF();
// The input ended inside a value.
const base::Error& ErrUnexpectedEOF();
// A Decoder fed with part of a value: feed more bytes and call again.
const base::Error& ErrNeedMore();
// A message longer than the decoder's max_message_size. Nothing of the
// stream is consumed: a caller that raises the limit may decode again.
const base::Error& ErrMessageTooLarge();
// An unsigned integer with more than eight bytes.
const base::Error& ErrBadUint();

// An error of the stream's coders: message behind "gob: ", as Go words
// them.
base::Error Fail(std::string message);

}  // namespace norq::encoding::gob
