// ConnectionPool: the idle libcurl handles of one HTTP client, each
// keeping at most one connection open, so that later requests of the
// client reuse a connection instead of opening one (TCP and TLS) each
// time. At most max_idle handles wait; a handle that waited longer than
// idle_timeout is closed rather than reused, when the pool is next used.
//
// Thread-safety: Take and Give may be called from any thread; a handle
// belongs to the caller between Take and Give.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>

#include "base/duration.h"

typedef void CURL;

namespace norq::httpclient {

class ConnectionPool {
 public:
  ConnectionPool(int max_idle, base::Duration idle_timeout);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // An idle handle, its options reset and its connection kept, or a new
  // one; null when libcurl cannot make one.
  CURL* Take();
  // Returns a handle taken from the pool (or made for it).
  void Give(CURL* handle);

 private:
  using Clock = std::chrono::steady_clock;
  struct Idle {
    CURL* handle;
    Clock::time_point since;
  };
  // Handles that waited too long, taken out for closing outside the lock.
  std::deque<Idle> ExpiredLocked(Clock::time_point now);

  const size_t max_idle_;
  const std::chrono::nanoseconds idle_timeout_;
  std::mutex mu_;
  std::deque<Idle> idle_;  // most recently used at the back
};

}  // namespace norq::httpclient
