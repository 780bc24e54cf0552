#include "gateway/storage/errors.h"

#include <string>

namespace norq::gateway::storage {

// Both in this one file, so that ErrRedisIsDown exists when ErrStorageConn
// wraps it.
const base::Error ErrRedisIsDown = base::New("storage: Redis is either down or was not configured");
const base::Error ErrStorageConn = base::Wrap(
    "Error trying to get singleton instance: " + ErrRedisIsDown.Message(), {ErrRedisIsDown});

::norq::logger::Logger& log() { return ::norq::gateway::log::log(); }

}  // namespace norq::gateway::storage
