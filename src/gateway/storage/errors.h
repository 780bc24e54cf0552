// The start-up values of the gateway's storage package: its connection
// errors and its logger.
//
// Thread-safety: immutable values made at start-up.
#pragma once

#include "base/error.h"
#include "gateway/log/log.h"

namespace norq::gateway::storage {

// "storage: Redis is either down or was not configured".
extern const base::Error ErrRedisIsDown;
// "Error trying to get singleton instance: " and ErrRedisIsDown's text,
// wrapping ErrRedisIsDown so that base::Is finds it.
extern const base::Error ErrStorageConn;

// The gateway logger.
::norq::logger::Logger& log();

}  // namespace norq::gateway::storage
