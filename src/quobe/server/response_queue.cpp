#include "quobe/server/response_queue.h"

#include <algorithm>

namespace norq::quobe {

ResponseQueue::ResponseQueue(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)) {}

bool ResponseQueue::Push(wireResponse resp) {
  std::unique_lock lock(mu_);
  if (items_.size() >= capacity_ && !stopped_) {
    room_.wait(lock, [this] { return items_.size() < capacity_ || stopped_; });
  }
  if (stopped_) return false;
  items_.push_back(std::move(resp));
  std::function<void()> wake = std::move(wake_);
  wake_ = nullptr;
  lock.unlock();
  if (wake) wake();
  return true;
}

bool ResponseQueue::TryPopSome(std::deque<wireResponse>& out, std::size_t max) {
  std::unique_lock lock(mu_);
  if (items_.empty()) return false;
  bool was_full = items_.size() >= capacity_;
  for (std::size_t i = 0; i < max && !items_.empty(); ++i) {
    out.push_back(std::move(items_.front()));
    items_.pop_front();
  }
  lock.unlock();
  if (was_full) room_.notify_all();
  return true;
}

bool ResponseQueue::WaitNonEmpty(std::function<void()> wake) {
  std::lock_guard lock(mu_);
  if (!items_.empty() || stopped_) return false;
  wake_ = std::move(wake);
  return true;
}

void ResponseQueue::Stop() {
  std::unique_lock lock(mu_);
  stopped_ = true;
  std::function<void()> wake = std::move(wake_);
  wake_ = nullptr;
  lock.unlock();
  room_.notify_all();
  if (wake) wake();
}

bool ResponseQueue::Stopped() const {
  std::lock_guard lock(mu_);
  return stopped_;
}

}  // namespace norq::quobe
