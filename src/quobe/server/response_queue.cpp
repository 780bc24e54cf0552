/*
 * Moves responses through a bounded deque under one lock, with a single callback that tells the
 * consumer when to look again. A push or a stop takes the callback out, so it runs once and must
 * be armed anew through WaitNonEmpty.
 */
#include "quobe/server/response_queue.h"

#include <algorithm>
#include <mutex>

namespace norq::quobe::server {

// A capacity of 0 becomes 1, since otherwise every push would report a full queue.
ResponseQueue::ResponseQueue(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)),
      last_taken_(Clock::now().time_since_epoch().count()) {}

ResponseQueue::PushResult ResponseQueue::TryPush(transport::wireResponse& resp) {
  std::unique_lock lock(mu_);
  if (stopped_) return PushResult::kStopped;
  if (items_.size() >= capacity_) return PushResult::kFull;
  items_.push_back(std::move(resp));
  std::function<void()> wake = std::move(wake_);
  wake_ = nullptr;
  // The callback runs unlocked, so it may call back into the queue.
  lock.unlock();
  if (wake) wake();
  return PushResult::kQueued;
}

bool ResponseQueue::TryPopSome(std::deque<transport::wireResponse>& out, std::size_t max) {
  std::lock_guard lock(mu_);
  if (items_.empty()) return false;
  for (std::size_t i = 0; i < max && !items_.empty(); ++i) {
    out.push_back(std::move(items_.front()));
    items_.pop_front();
  }
  last_taken_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  return true;
}

bool ResponseQueue::WaitNonEmpty(std::function<void()> wake) {
  std::lock_guard lock(mu_);
  // Checking and arming under one lock leaves no gap in which a push could go unnoticed.
  if (!items_.empty() || stopped_) return false;
  wake_ = std::move(wake);
  return true;
}

void ResponseQueue::Stop() {
  std::unique_lock lock(mu_);
  // Responses already queued stay and can still be popped.
  stopped_ = true;
  std::function<void()> wake = std::move(wake_);
  wake_ = nullptr;
  lock.unlock();
  if (wake) wake();
}

bool ResponseQueue::Stopped() const {
  std::lock_guard lock(mu_);
  return stopped_;
}

ResponseQueue::Clock::time_point ResponseQueue::LastTaken() const {
  return Clock::time_point(Clock::duration(last_taken_.load(std::memory_order_relaxed)));
}

}  // namespace norq::quobe::server
