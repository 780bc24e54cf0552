#include "base/ticker.h"

#include <stdexcept>

namespace norq::base {

Ticker::Ticker(Duration period) : channel_(std::make_shared<TickChannel>(1)) {
  if (period <= Duration(0)) throw std::invalid_argument("non-positive interval for NewTicker");
  thread_ = std::thread([this, period] { Run(period); });
}

Ticker::~Ticker() { Stop(); }

void Ticker::Stop() {
  std::thread running;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    running = std::move(thread_);
  }
  stop_cv_.notify_all();
  if (running.joinable()) running.join();
}

void Ticker::Run(Duration period) {
  using Clock = Context::Clock;
  const auto step = std::chrono::duration_cast<Clock::duration>(period.Chrono());
  Clock::time_point next = AddSaturating(Clock::now(), period);
  std::unique_lock lock(mu_);
  while (!stop_cv_.wait_until(lock, next, [this] { return stopping_; })) {
    channel_->TrySend(std::chrono::system_clock::now());
    // Ticks missed while this thread was held up are skipped, not sent in
    // a burst: the next one is the first still in the future.
    Clock::time_point now = Clock::now();
    next = AddSaturating(next, period);
    if (next <= now) next += ((now - next) / step + 1) * step;
  }
}

}  // namespace norq::base
