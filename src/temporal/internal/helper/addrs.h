// The address list of a Redis connection.
//
// Thread-safety: a pure function.
#pragma once

#include <string>
#include <vector>

#include "temporal/model/redis_options.h"

namespace norq::temporal::internal::helper {

// Addrs when it has entries; else one "host:port" per entry of Hosts; else
// Host ":" Port when Port is not 0 (an empty host gives ":port"); else none.
std::vector<std::string> GetRedisAddrs(const model::RedisOptions& opts);

}  // namespace norq::temporal::internal::helper
