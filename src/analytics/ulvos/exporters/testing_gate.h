// Test support: a gate that stand-ins hold a request at, so that a test can
// make a peer stall and then let it go. Pass waits until the gate opens or
// the bound passes, so a forgotten Open cannot hang the test's tear-down.
//
// Thread-safety: every operation may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace norq::analytics::ulvos::testing {

class Gate {
 public:
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // True when the gate opened, false when the bound passed first.
  bool Pass(std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, bound, [this] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace norq::analytics::ulvos::testing
