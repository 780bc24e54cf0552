/*
 * Counts receivers and notices under one mutex; with one receiver waiting, a second Offer before
 * it wakes is dropped, because waiting_ no longer exceeds notices_.
 */
#include "quobe/client/client_ready.h"

namespace norq::quobe::client {

void ReadySignal::Offer() {
  {
    std::lock_guard lock(mu_);
    if (waiting_ <= notices_) return;
    ++notices_;
  }
  cv_.notify_one();
}

bool ReadySignal::Wait(std::chrono::steady_clock::duration timeout) {
  std::unique_lock lock(mu_);
  ++waiting_;
  bool got = cv_.wait_for(lock, timeout, [this] { return notices_ > 0; });
  if (got) --notices_;
  --waiting_;
  return got;
}

}  // namespace norq::quobe::client
