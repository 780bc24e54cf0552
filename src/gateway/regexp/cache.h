// cache: one of the package's caches, a bounded least-recently-used map
// that can be switched off, with an optional action on eviction by size.
//
// A disabled cache is neither read nor written: the callers compute
// directly. Values are held as one of the result kinds the package caches
// (a compiled expression, text, a list of text, a list of lists of text, a
// bool); a getter finds an entry only when it holds the getter's kind.
//
// Thread-safety: every operation may be called from any thread at the same
// time; the map locks internally and isEnabled is atomic.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gateway/regexp/expression.h"
#include "gateway/regexp/lru.h"

namespace norq::gateway::regexp {

// Told the cache's name on every eviction by size.
class evictionReporter {
 public:
  virtual ~evictionReporter() = default;
  virtual void Record(std::string_view name) = 0;
};

using StrSlice = std::vector<std::string>;
using StrSliceOfSlices = std::vector<std::vector<std::string>>;

// Lists are held behind shared pointers so that a hit copies a pointer
// under the lock, not the list.
using cacheValue =
    std::variant<std::shared_ptr<const Expression>, std::string, std::shared_ptr<const StrSlice>,
                 std::shared_ptr<const StrSliceOfSlices>, bool>;

class cache {
 public:
  cache(std::chrono::nanoseconds expiry, size_t max_entries, bool enabled, std::string name,
        std::function<void()> on_size_evict);
  cache(const cache&) = delete;
  cache& operator=(const cache&) = delete;

  const std::string& name() const { return name_; }
  bool enabled() const { return isEnabled.load(std::memory_order_relaxed); }
  void setEnabled(bool on) { isEnabled.store(on, std::memory_order_relaxed); }
  size_t Len() const { return lru.Len(); }
  bool Contains(std::string_view key) const { return lru.Contains(key); }

  // Puts value under key; calls onSizeEvict when that pushed out another
  // entry.
  void add(std::string_view key, cacheValue value);

  std::optional<std::shared_ptr<const Expression>> getRegexp(std::string_view key);
  std::optional<std::string> getString(std::string_view key);
  std::optional<std::shared_ptr<const StrSlice>> getStrSlice(std::string_view key);
  std::optional<std::shared_ptr<const StrSliceOfSlices>> getStrSliceOfSlices(std::string_view key);
  std::optional<bool> getBool(std::string_view key);

 private:
  template <class T>
  std::optional<T> get(std::string_view key);

  LRU<cacheValue> lru;
  std::atomic<bool> isEnabled;
  const std::function<void()> onSizeEvict;
  const std::string name_;
};

// A new cache; expiry 0 means none and a negative maximum counts as 0. With
// a reporter, every eviction by size calls reporter->Record(name).
std::shared_ptr<cache> newCacheWithSize(std::chrono::nanoseconds expiry, int max_entries,
                                        bool enabled, std::string name,
                                        std::shared_ptr<evictionReporter> reporter);

}  // namespace norq::gateway::regexp
