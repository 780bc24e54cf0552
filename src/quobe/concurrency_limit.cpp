#include "quobe/concurrency_limit.h"

namespace norq::quobe {

ConcurrencyLimit::ConcurrencyLimit(std::size_t slots) : free_(slots) {}

bool ConcurrencyLimit::TryAcquire() {
  std::lock_guard lock(mu_);
  if (free_ == 0) return false;
  --free_;
  return true;
}

uint64_t ConcurrencyLimit::Acquire(std::function<void()> granted) {
  std::unique_lock lock(mu_);
  uint64_t ticket = next_ticket_++;
  if (free_ > 0) {
    --free_;
    lock.unlock();
    granted();
    return ticket;
  }
  waiters_.emplace(ticket, std::move(granted));
  return ticket;
}

bool ConcurrencyLimit::Cancel(uint64_t ticket) {
  std::lock_guard lock(mu_);
  return waiters_.erase(ticket) > 0;
}

void ConcurrencyLimit::Release() {
  std::unique_lock lock(mu_);
  if (waiters_.empty()) {
    ++free_;
    return;
  }
  auto first = waiters_.begin();
  std::function<void()> granted = std::move(first->second);
  waiters_.erase(first);
  lock.unlock();
  granted();
}

std::size_t ConcurrencyLimit::FreeSlots() const {
  std::lock_guard lock(mu_);
  return free_;
}

}  // namespace norq::quobe
