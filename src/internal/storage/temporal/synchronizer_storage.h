// SynchronizerStorage: the narrow Redis view through which the sync worker
// replays an organisation's keys to a new gateway group. StorageManager
// implements it.
//
// Thread-safety: implementations are safe for concurrent use.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "models/keys_cursor_pair.h"

namespace norq::internal::storage::temporal {

class SynchronizerStorage {
 public:
  virtual ~SynchronizerStorage() = default;
  virtual base::Error GetKey(const std::string& key, std::string* value) = 0;
  virtual base::Error GetKeysWithOpts(const base::Context& ctx, const std::string& filter,
                                      std::shared_ptr<std::map<std::string, uint64_t>> cursor,
                                      int64_t count, models::KeysCursorPair* out) = 0;
  virtual base::Error GetListRange(const std::string& key, int64_t from, int64_t to,
                                   std::vector<std::string>* values) = 0;
  virtual base::Error SetExp(const std::string& key, int64_t ttl) = 0;
  virtual base::Error SetKey(const std::string& key, const std::string& value, int64_t ttl) = 0;
};

}  // namespace norq::internal::storage::temporal
