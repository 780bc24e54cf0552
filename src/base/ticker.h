// A periodic ticker with the semantics of Go's time.Ticker.
//
// Every period the ticker offers the current time to its channel, which has
// room for one tick; a tick that falls due while the previous one is still
// unread is dropped, so a slow reader never finds a backlog of ticks. Stop
// ends the ticks without closing the channel (as in Go): a reader waiting
// on it keeps waiting, so readers also watch a Context.
//
// The channel is shared: a component that is only handed the channel (a
// queue paced by its creator's ticker, or a test that sends its own ticks)
// keeps it alive on its own.
//
// Thread-safety: C and Stop may be called from any thread; the destructor
// stops the ticker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/channel.h"
#include "base/duration.h"

namespace norq::base {

class Ticker {
 public:
  // The wall-clock time at which a tick was sent.
  using Tick = std::chrono::system_clock::time_point;
  using TickChannel = Channel<Tick>;

  // Throws std::invalid_argument for a period that is not positive, where
  // Go's NewTicker panics.
  explicit Ticker(Duration period);
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;
  ~Ticker();

  const std::shared_ptr<TickChannel>& C() const { return channel_; }

  // No tick is sent after Stop returns. Calling it again does nothing.
  void Stop();

 private:
  void Run(Duration period);

  const std::shared_ptr<TickChannel> channel_;
  std::mutex mu_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace norq::base
