// A bounded first-in-first-out channel with the semantics of Go's channels.
//
// Capacity n > 0 behaves as Go's buffered channel: sends complete while
// fewer than n values wait. Capacity 0 is a real unbuffered channel: a send
// completes only when a receiver is waiting for it (the receiver is then
// committed to take that value), and a non-blocking receive succeeds when a
// sender is blocked. Close wakes everyone: receivers still drain the values
// already sent, then get nullopt; sends on a closed channel fail (where Go
// would panic), and Close may be called more than once.
//
// Every blocking operation has forms bounded by a deadline and by a
// Context; the sent value is dropped when a send fails.
//
// Thread-safety: every operation may be called from any thread at the same
// time. A Channel is neither copyable nor movable; share it by pointer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "base/context.h"
#include "base/duration.h"

namespace norq::base {

template <class T>
class Channel {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Channel(size_t capacity) : cap_(capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Blocks until the value is sent; false when the channel is (or gets)
  // closed first.
  bool Send(T value) { return SendImpl(value, kBlock, nullptr, nullptr); }
  // Also gives up, returning false, once ctx has ended.
  bool Send(T value, const Context& ctx) { return SendImpl(value, kBlock, nullptr, &ctx); }
  // Sends only when that needs no waiting.
  bool TrySend(T value) { return SendImpl(value, kPoll, nullptr, nullptr); }
  bool SendUntil(T value, Clock::time_point deadline) {
    return SendImpl(value, kBlock, &deadline, nullptr);
  }
  bool SendFor(T value, Duration timeout) { return SendUntil(std::move(value), After(timeout)); }

  // Blocks for the next value; nullopt once the channel is closed and
  // drained.
  std::optional<T> Receive() { return ReceiveImpl(kBlock, nullptr, nullptr); }
  // Also gives up, returning nullopt, once ctx has ended (a value that is
  // ready is still taken).
  std::optional<T> Receive(const Context& ctx) { return ReceiveImpl(kBlock, nullptr, &ctx); }
  std::optional<T> TryReceive() { return ReceiveImpl(kPoll, nullptr, nullptr); }
  std::optional<T> ReceiveUntil(Clock::time_point deadline) {
    return ReceiveImpl(kBlock, &deadline, nullptr);
  }
  std::optional<T> ReceiveFor(Duration timeout) { return ReceiveUntil(After(timeout)); }

  void Close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    send_cv_.notify_all();
    recv_cv_.notify_all();
  }

  // Values waiting to be received (always 0 for an unbuffered channel, as
  // in Go).
  size_t Len() const {
    std::lock_guard lock(mu_);
    return cap_ == 0 ? 0 : items_.size();
  }
  size_t Cap() const { return cap_; }

 private:
  static constexpr bool kBlock = true;
  static constexpr bool kPoll = false;

  static Clock::time_point After(Duration d) { return AddSaturating(Clock::now(), d); }

  // Room for one more value: a free slot, or for an unbuffered channel a
  // waiting receiver that no earlier value is promised to.
  bool HasRoom() const { return items_.size() < (cap_ > 0 ? cap_ : waiting_receivers_); }

  DoneRegistration WakeOnDone(const Context* ctx) {
    if (ctx == nullptr) return {};
    return ctx->OnDone([this] {
      std::lock_guard lock(mu_);
      send_cv_.notify_all();
      recv_cv_.notify_all();
    });
  }

  template <class Pred>
  static bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                      const Clock::time_point* until, Pred pred) {
    if (until != nullptr) return cv.wait_until(lock, *until, pred);
    cv.wait(lock, pred);
    return true;
  }

  bool SendImpl(T& value, bool block, const Clock::time_point* until, const Context* ctx) {
    // Registered before the lock is taken: on an ended context the callback
    // runs at once and takes the lock itself.
    DoneRegistration wake = WakeOnDone(ctx);
    std::unique_lock lock(mu_);
    if (closed_) return false;
    if (!HasRoom()) {
      if (!block) return false;
      ++waiting_senders_;
      recv_cv_.notify_all();
      WaitFor(lock, send_cv_, until,
              [&] { return closed_ || HasRoom() || (ctx != nullptr && ctx->IsDone()); });
      if (--waiting_senders_ == 0) recv_cv_.notify_all();
      if (closed_ || !HasRoom()) return false;
    }
    items_.push_back(std::move(value));
    recv_cv_.notify_all();
    return true;
  }

  std::optional<T> ReceiveImpl(bool block, const Clock::time_point* until, const Context* ctx) {
    DoneRegistration wake = WakeOnDone(ctx);
    std::unique_lock lock(mu_);
    if (items_.empty() && !closed_) {
      if (!block && (cap_ > 0 || waiting_senders_ == 0)) return std::nullopt;
      ++waiting_receivers_;
      send_cv_.notify_all();
      if (block) {
        WaitFor(lock, recv_cv_, until,
                [&] { return !items_.empty() || closed_ || (ctx != nullptr && ctx->IsDone()); });
      } else {
        // A blocked sender takes this receiver at once, unless it gives up.
        recv_cv_.wait(lock, [&] { return !items_.empty() || closed_ || waiting_senders_ == 0; });
      }
      --waiting_receivers_;
    }
    if (items_.empty()) return std::nullopt;
    std::optional<T> out(std::move(items_.front()));
    items_.pop_front();
    send_cv_.notify_all();
    return out;
  }

  const size_t cap_;
  mutable std::mutex mu_;
  std::condition_variable send_cv_;
  std::condition_variable recv_cv_;
  std::deque<T> items_;
  size_t waiting_receivers_ = 0;
  size_t waiting_senders_ = 0;
  bool closed_ = false;
};

}  // namespace norq::base
