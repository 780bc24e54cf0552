/*
 * Keeps finished libcurl handles for reuse in a deque ordered by when they were given back, oldest
 * at the front. Take and Give both collect the expired handles while holding the mutex and close
 * them after releasing it, so a slow close does not hold up other threads.
 */
#include "httpclient/connection_pool.h"

#include <curl/curl.h>

namespace norq::httpclient {

ConnectionPool::ConnectionPool(int max_idle, base::Duration idle_timeout)
    : max_idle_(max_idle > 0 ? static_cast<size_t>(max_idle) : 0),
      idle_timeout_(idle_timeout.Nanoseconds()) {}

ConnectionPool::~ConnectionPool() {
  for (const Idle& i : idle_) curl_easy_cleanup(i.handle);
}

std::deque<ConnectionPool::Idle> ConnectionPool::ExpiredLocked(Clock::time_point now) {
  std::deque<Idle> expired;
  // New entries go to the back with a steady clock's time, so the first handle still young enough
  // ends the scan.
  while (!idle_.empty() && now - idle_.front().since > idle_timeout_) {
    expired.push_back(idle_.front());
    idle_.pop_front();
  }
  return expired;
}

CURL* ConnectionPool::Take() {
  CURL* handle = nullptr;
  std::deque<Idle> expired;
  {
    std::lock_guard lock(mu_);
    expired = ExpiredLocked(Clock::now());
    if (!idle_.empty()) {
      // The handle used last has the connection least likely to have been dropped by the server.
      handle = idle_.back().handle;
      idle_.pop_back();
    }
  }
  for (const Idle& i : expired) curl_easy_cleanup(i.handle);
  return handle ? handle : curl_easy_init();
}

void ConnectionPool::Give(CURL* handle) {
  if (handle == nullptr) return;
  // Drops the options, which point into the finished request, and keeps
  // the open connection.
  curl_easy_reset(handle);
  std::deque<Idle> expired;
  bool kept = false;
  {
    std::lock_guard lock(mu_);
    const Clock::time_point now = Clock::now();
    expired = ExpiredLocked(now);
    // With max_idle_ at 0 this never holds, and the handle is closed below.
    if (idle_.size() < max_idle_) {
      idle_.push_back({handle, now});
      kept = true;
    }
  }
  for (const Idle& i : expired) curl_easy_cleanup(i.handle);
  if (!kept) curl_easy_cleanup(handle);
}

}  // namespace norq::httpclient
