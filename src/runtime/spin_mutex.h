// SpinMutex: a mutex that spins briefly before it sleeps. The request
// hand-offs (worker queue, response queues) hold their locks for a few
// dozen nanoseconds, and a plain mutex sends every contended waiter to the
// kernel, which costs far more than the wait itself.
//
// Thread-safety: a mutex; use it with std::condition_variable_any.
#pragma once

#include <mutex>
#include <thread>

namespace norq::runtime {

// Tells the core that the caller spins, waiting for another thread.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

class SpinMutex {
 public:
  void lock() {
    for (int i = 0; i < kSpins; ++i) {
      if (mu_.try_lock()) return;
      CpuRelax();
    }
    mu_.lock();
  }
  bool try_lock() { return mu_.try_lock(); }
  void unlock() { mu_.unlock(); }

 private:
  static constexpr int kSpins = 200;
  std::mutex mu_;
};

}  // namespace norq::runtime
