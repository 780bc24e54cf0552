// An in-memory map from text keys to values that expire one by one.
//
// Each entry lives for the lifetime given when it is set: kDefaultExpiration
// (0) takes the cache's default, kNoExpiration (any negative duration) never
// expires, as does everything when the default itself is 0 or negative. An
// expired entry is a miss at once; a sweeper thread, when the cleanup
// interval is positive, deletes expired entries every interval and stops
// when the cache is destroyed. ItemCount counts expired entries that the
// sweeper has not removed yet.
//
// Values are copied in and out; store a shared_ptr<const X> to share one
// object among all readers.
//
// Thread-safety: every operation may be called from any thread at the same
// time. Not copyable or movable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "base/context.h"
#include "base/duration.h"

namespace norq::base {

inline constexpr Duration kDefaultExpiration{0};
inline constexpr Duration kNoExpiration{-1};

template <class V>
class TTLCache {
 public:
  using Clock = Context::Clock;
  // The source of the current time; tests pass their own.
  using NowFunc = std::function<Clock::time_point()>;

  static std::unique_ptr<TTLCache> New(Duration default_expiration, Duration cleanup_interval) {
    return std::make_unique<TTLCache>(default_expiration, cleanup_interval);
  }

  TTLCache(Duration default_expiration, Duration cleanup_interval, NowFunc now = Clock::now)
      : default_expiration_(default_expiration), now_(std::move(now)) {
    if (cleanup_interval > Duration(0)) {
      sweeper_ = std::thread([this, cleanup_interval] { Sweep(cleanup_interval); });
    }
  }

  TTLCache(const TTLCache&) = delete;
  TTLCache& operator=(const TTLCache&) = delete;

  ~TTLCache() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    stop_cv_.notify_all();
    if (sweeper_.joinable()) sweeper_.join();
  }

  void Set(const std::string& key, V value, Duration ttl = kDefaultExpiration) {
    if (ttl == kDefaultExpiration) ttl = default_expiration_;
    Item item{std::move(value), std::nullopt};
    if (ttl > Duration(0)) {
      item.expires = AddSaturating(now_(), ttl);
    }
    std::lock_guard lock(mu_);
    items_.insert_or_assign(key, std::move(item));
  }

  std::optional<V> Get(const std::string& key) const {
    Clock::time_point now = now_();
    std::lock_guard lock(mu_);
    auto it = items_.find(key);
    if (it == items_.end() || Expired(it->second, now)) return std::nullopt;
    return it->second.value;
  }

  void Delete(const std::string& key) {
    std::lock_guard lock(mu_);
    items_.erase(key);
  }

  size_t ItemCount() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }

  // What the sweeper does each interval.
  void DeleteExpired() {
    Clock::time_point now = now_();
    std::lock_guard lock(mu_);
    std::erase_if(items_, [&](const auto& entry) { return Expired(entry.second, now); });
  }

 private:
  struct Item {
    V value;
    std::optional<Clock::time_point> expires;
  };

  static bool Expired(const Item& item, Clock::time_point now) {
    return item.expires && now > *item.expires;
  }

  void Sweep(Duration interval) {
    std::unique_lock lock(mu_);
    while (!stop_cv_.wait_for(lock, interval.Chrono(), [this] { return stopping_; })) {
      lock.unlock();
      DeleteExpired();
      lock.lock();
    }
  }

  const Duration default_expiration_;
  const NowFunc now_;
  mutable std::mutex mu_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::unordered_map<std::string, Item> items_;
  std::thread sweeper_;
};

}  // namespace norq::base
