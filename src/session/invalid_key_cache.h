// Cache, the invalid-key cache's interface, and InvalidKeyCache, its
// bounded implementation: an LRU of keys that Redis reported missing, each
// with its own life.
//
// Every random key a peer tries lands here, so an unbounded cache would
// grow without limit under a misbehaving or hostile gateway. The bound
// only forgets: a forgotten key is looked up in Redis again, which gives
// the same answer the cache would have given.
//
// Thread-safety: safe for concurrent use.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace norq::session {

class Cache {
 public:
  virtual ~Cache() = default;
  virtual void Delete(const std::string& key) = 0;
  // Whether key is held and has not expired.
  virtual bool Get(const std::string& key) = 0;
  // A life of zero or less keeps the entry until it is evicted.
  virtual void Set(const std::string& key, std::chrono::seconds life) = 0;
};

inline constexpr std::size_t kInvalidKeyCacheEntries = 100000;

class InvalidKeyCache : public Cache {
 public:
  using Clock = std::chrono::steady_clock;
  using NowFunc = std::function<Clock::time_point()>;

  explicit InvalidKeyCache(std::size_t capacity = kInvalidKeyCacheEntries,
                           NowFunc now = Clock::now);
  InvalidKeyCache(const InvalidKeyCache&) = delete;
  InvalidKeyCache& operator=(const InvalidKeyCache&) = delete;

  void Delete(const std::string& key) override;
  bool Get(const std::string& key) override;
  void Set(const std::string& key, std::chrono::seconds life) override;
  std::size_t Size() const;

 private:
  struct Entry {
    std::string key;
    Clock::time_point expires;  // max(): never
  };
  using Order = std::list<Entry>;

  const std::size_t capacity_;
  const NowFunc now_;
  mutable std::mutex mu_;
  Order order_;  // most recently used first
  std::unordered_map<std::string, Order::iterator> index_;
};

}  // namespace norq::session
