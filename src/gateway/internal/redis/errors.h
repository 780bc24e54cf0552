// The Redis errors of the gateway's start-up storage. ErrClosed is the
// Redis client's own error for a closed client, the very same value, so a
// test with base::Is matches errors from either package.
//
// Thread-safety: immutable values.
#pragma once

#include "base/error.h"
#include "redis/errors.h"

namespace norq::gateway::internal::redis {

// "redis: client is closed".
inline const base::Error& ErrClosed = ::norq::redis::ErrClosed;

}  // namespace norq::gateway::internal::redis
