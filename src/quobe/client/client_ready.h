// ReadySignal: the client's notice of a new connection. A notice is only
// offered, never stored: it reaches a receiver that is waiting already and
// is dropped otherwise, as a non-blocking send on an unbuffered Go channel.
//
// Thread-safety: safe for concurrent use.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace norq::quobe::client {

class ReadySignal {
 public:
  // Hands one waiting receiver a notice, if there is one.
  void Offer();
  // Waits up to timeout for a notice; true when one came.
  bool Wait(std::chrono::steady_clock::duration timeout);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int waiting_ = 0;
  int notices_ = 0;
};

}  // namespace norq::quobe::client
