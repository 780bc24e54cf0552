// The key-value operations of the store.
//
// Thread-safety: implementations are safe for concurrent use.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/duration.h"
#include "base/error.h"

namespace norq::temporal::model {

// Node cursor key ("Redis<addr db:N>") to scan cursor; 0: that node is done.
using CursorMap = std::map<std::string, uint64_t>;

// One page of GetKeysWithOpts.
struct KeysPage {
  std::vector<std::string> Keys;
  // Shares the map that GetKeysWithOpts updated, not a snapshot: if the caller passed its own map,
  // a later call with that map changes what this page shows too.
  std::shared_ptr<CursorMap> Cursors;
  bool Continue = false;
};

// Results come back through the pointer arguments, and the returned error tells whether the call
// worked.
class KeyValue {
 public:
  // Virtual so that an implementation can be deleted through a KeyValue pointer.
  virtual ~KeyValue() = default;
  virtual base::Error Decrement(const base::Context& ctx, const std::string& key,
                                int64_t* value) = 0;
  virtual base::Error Delete(const base::Context& ctx, const std::string& key) = 0;
  virtual base::Error DeleteKeys(const base::Context& ctx, const std::vector<std::string>& keys,
                                 int64_t* deleted) = 0;
  // Takes a pattern where DeleteKeys takes the exact names.
  virtual base::Error DeleteScanMatch(const base::Context& ctx, const std::string& pattern,
                                      int64_t* deleted) = 0;
  virtual base::Error Exists(const base::Context& ctx, const std::string& key, bool* exists) = 0;
  virtual base::Error Expire(const base::Context& ctx, const std::string& key,
                             base::Duration ttl) = 0;
  // The plain string has no separate state for a missing key, unlike the optionals of GetMulti.
  virtual base::Error Get(const base::Context& ctx, const std::string& key, std::string* value) = 0;
  // The result is a map, so each key appears once and iteration is in key order, not in the order
  // of the scan.
  virtual base::Error GetKeysAndValuesWithFilter(const base::Context& ctx,
                                                 const std::string& pattern,
                                                 std::map<std::string, std::string>* out) = 0;
  // cursors may be null: a new map is made. It is updated in place and
  // returned in the page.
  virtual base::Error GetKeysWithOpts(const base::Context& ctx, const std::string& pattern,
                                      std::shared_ptr<CursorMap> cursors, int64_t count,
                                      KeysPage* page) = 0;
  // An optional per value lets a missing key be told from one that holds an empty string.
  virtual base::Error GetMulti(const base::Context& ctx, const std::vector<std::string>& keys,
                               std::vector<std::optional<std::string>>* values) = 0;
  virtual base::Error Increment(const base::Context& ctx, const std::string& key,
                                int64_t* value) = 0;
  // Has no cursor or count, so the caller gets the keys in one vector; GetKeysWithOpts is the
  // paged form.
  virtual base::Error Keys(const base::Context& ctx, const std::string& pattern,
                           std::vector<std::string>* keys) = 0;
  virtual base::Error Set(const base::Context& ctx, const std::string& key,
                          const std::string& value, base::Duration ttl) = 0;
  // stored is separate from the error, so an unmet condition can be told from a failed call.
  // SetIfNotExist reports the same way.
  virtual base::Error SetIfExist(const base::Context& ctx, const std::string& key,
                                 const std::string& value, base::Duration ttl, bool* stored) = 0;
  virtual base::Error SetIfNotExist(const base::Context& ctx, const std::string& key,
                                    const std::string& value, base::Duration ttl, bool* stored) = 0;
  // The result is a bare integer, not the base::Duration that Set and Expire take, so the type
  // does not carry its unit.
  virtual base::Error TTL(const base::Context& ctx, const std::string& key, int64_t* ttl) = 0;
};

}  // namespace norq::temporal::model
