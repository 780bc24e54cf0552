// ErrUnsupported: the error for an operation that cannot be supported,
// with the text of Go's errors.ErrUnsupported, which the gateway's errors
// package re-exports as the very same value.
//
// Thread-safety: an immutable process-wide value made at start-up.
#pragma once

#include "base/error.h"

namespace norq::gateway::internal::errors {

extern const base::Error ErrUnsupported;

}  // namespace norq::gateway::internal::errors
