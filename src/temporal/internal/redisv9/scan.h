// SCAN over one node: a single page, or the whole key space for a pattern.
//
// Thread-safety: pure functions over a thread-safe client.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "redis/client.h"

namespace norq::temporal::internal::redisv9 {

// One SCAN from cursor with MATCH pattern (left out when empty) and COUNT
// count (left out when not positive); appends the page's keys.
base::Error ScanPage(redis::Client& node, redis::Deadline deadline, uint64_t cursor,
                     const std::string& pattern, int64_t count, std::vector<std::string>* keys,
                     uint64_t* next);

// SCAN from 0 until the cursor returns to 0, collecting every page's keys.
base::Error ScanAll(redis::Client& node, redis::Deadline deadline, const std::string& pattern,
                    std::vector<std::string>* keys);

// "Redis<addr db:N>", the key of a node's cursor in a cursor map.
std::string NodeCursorKey(const redis::Client& node);

}  // namespace norq::temporal::internal::redisv9
