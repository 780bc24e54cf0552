#include "analytics/ulvos/exporters/event_batcher.h"

#include <chrono>

#include "base/gofmt.h"

namespace norq::analytics::ulvos::exporters {

base::Duration eventFlushTimeout = base::kSecond * 10;

base::Error NotDeliveredError(const std::string& exporter, const std::string& what, size_t left) {
  if (left == 0) return {};
  return base::Errorf("%s: %d %s not delivered within %v of flushing", exporter, int64_t(left),
                      what, eventFlushTimeout);
}

EventBatcher::EventBatcher(EventBatcherOptions options) : options_(std::move(options)) {
  if (options_.queue_size == 0) options_.queue_size = 10000;
  if (options_.batch_size == 0) options_.batch_size = 200;
  if (options_.interval <= base::Duration(0)) options_.interval = base::kSecond * 2;
  std::tie(sending_, stopSending_) = base::WithCancel(base::Background());
  thread_ = std::thread([this] { Run(); });
}

EventBatcher::~EventBatcher() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  idle_.notify_all();
  stopSending_();
  thread_.join();
  Flush();
}

base::Error EventBatcher::Enqueue(std::string event) {
  {
    std::lock_guard lock(mu_);
    if (queue_.size() >= options_.queue_size) return base::New("event queue is full");
    queue_.push_back(std::move(event));
    if (queue_.size() < options_.batch_size) return {};
  }
  wake_.notify_all();
  return {};
}

std::vector<std::string> EventBatcher::TakeBatch() {
  std::vector<std::string> batch;
  while (!queue_.empty() && batch.size() < options_.batch_size) {
    batch.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  return batch;
}

size_t EventBatcher::Flush() {
  const auto deadline = base::AddSaturating(base::Context::Clock::now(), eventFlushTimeout);
  auto [ctx, cancel] = base::WithDeadline(base::Background(), deadline);
  size_t left = 0;
  {
    std::unique_lock lock(mu_);
    // The sender may be in a delivery of its own; it is waited for only
    // until the deadline.
    if (idle_.wait_until(lock, deadline, [this] { return !delivering_; })) {
      delivering_ = true;
      while (!ctx.IsDone()) {
        std::vector<std::string> batch = TakeBatch();
        if (batch.empty()) break;
        const size_t n = batch.size();
        lock.unlock();
        options_.send(ctx, std::move(batch));
        lock.lock();
        // A delivery that the deadline ended did not get through.
        if (ctx.IsDone()) left += n;
      }
      delivering_ = false;
      idle_.notify_all();
    }
    left += queue_.size();
  }
  cancel();
  return left;
}

void EventBatcher::Run() {
  const auto interval = std::chrono::nanoseconds(options_.interval.Nanoseconds());
  std::unique_lock lock(mu_);
  while (!stop_) {
    wake_.wait_for(lock, interval,
                   [this] { return stop_ || queue_.size() >= options_.batch_size; });
    if (stop_) return;
    if (queue_.empty()) continue;
    idle_.wait(lock, [this] { return stop_ || !delivering_; });
    if (stop_) return;
    std::vector<std::string> batch = TakeBatch();
    if (batch.empty()) continue;
    delivering_ = true;
    lock.unlock();
    options_.send(sending_, std::move(batch));
    lock.lock();
    delivering_ = false;
    idle_.notify_all();
  }
}

}  // namespace norq::analytics::ulvos::exporters
