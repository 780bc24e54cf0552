// The sentinel errors of the typed-value stream, compared with base::Is.
//
// A value cut short inside its message is base::ErrUnexpectedEOF, Go's
// io.ErrUnexpectedEOF, the same error a connection's reader gives for a
// stream cut in the middle of a value.
//
// Thread-safety: the sentinels are immutable and made once.
#pragma once

#include <string>

#include "base/error.h"
#include "base/io_errors.h"

namespace norq::encoding::gob {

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
