// LRU: a least-recently-used map from text keys to values, bounded in size,
// with an optional expiry.
//
// Adding to a full map pushes out the least recently used entry; a read
// counts as use. With a positive expiry every entry expires that long after
// it was added and is then a miss (and removed) on its next read; entries
// past their time that nobody reads leave by the size rule. A maximum of 0
// keeps nothing.
//
// Values are copied in and out; store a shared_ptr<const X> to share a
// large value cheaply.
//
// Thread-safety: every operation may be called from any thread at the same
// time; one mutex guards the map. Not copyable.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace norq::gateway::regexp {

template <class V>
class LRU {
 public:
  using Clock = std::chrono::steady_clock;
  // The source of the current time; tests pass their own.
  using NowFunc = std::function<Clock::time_point()>;

  // expiry of zero or less means entries never expire.
  LRU(size_t max_entries, Clock::duration expiry, NowFunc now = Clock::now)
      : max_entries_(max_entries), expiry_(expiry), now_(std::move(now)) {}
  LRU(const LRU&) = delete;
  LRU& operator=(const LRU&) = delete;

  // Puts value under key, as the most recently used entry. Returns whether
  // that pushed out another entry to stay within the size bound.
  bool Add(std::string_view key, V value) {
    if (max_entries_ == 0) return false;
    Clock::time_point expires =
        expiry_ > Clock::duration::zero() ? now_() + expiry_ : Clock::time_point::max();
    std::lock_guard lock(mu_);
    if (auto it = index_.find(key); it != index_.end()) {
      it->second->value = std::move(value);
      it->second->expires = expires;
      order_.splice(order_.begin(), order_, it->second);
      return false;
    }
    order_.push_front(Entry{std::string(key), std::move(value), expires});
    index_.emplace(order_.front().key, order_.begin());
    if (order_.size() <= max_entries_) return false;
    index_.erase(order_.back().key);
    order_.pop_back();
    return true;
  }

  // The value under key, made the most recently used, or nothing when the
  // key is absent or its entry has expired.
  std::optional<V> Get(std::string_view key) {
    std::lock_guard lock(mu_);
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    if (expiry_ > Clock::duration::zero() && now_() >= it->second->expires) {
      order_.erase(it->second);
      index_.erase(it);
      return std::nullopt;
    }
    order_.splice(order_.begin(), order_, it->second);
    return it->second->value;
  }

  // Whether key is present (expired or not), without counting as use.
  bool Contains(std::string_view key) const {
    std::lock_guard lock(mu_);
    return index_.find(key) != index_.end();
  }

  size_t Len() const {
    std::lock_guard lock(mu_);
    return order_.size();
  }

 private:
  struct Entry {
    std::string key;
    V value;
    Clock::time_point expires;
  };
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  using Order = std::list<Entry>;

  const size_t max_entries_;
  const Clock::duration expiry_;
  const NowFunc now_;
  mutable std::mutex mu_;
  Order order_;
  // Keys are views of the entries' own keys in order_.
  std::unordered_map<std::string_view, typename Order::iterator, Hash, std::equal_to<>> index_;
};

}  // namespace norq::gateway::regexp
