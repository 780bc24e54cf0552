/*
 * Hands out a fixed number of slots, at once through an atomic counter or later through a queue of
 * callbacks. The Try methods touch only the counter, while Acquire, Cancel and a Release that sees
 * waiters also take the mutex.
 */
#include "quobe/concurrency_limit.h"

#include <algorithm>
#include <vector>

namespace norq::quobe {

ConcurrencyLimit::ConcurrencyLimit(std::size_t slots) : free_(static_cast<int64_t>(slots)) {}

bool ConcurrencyLimit::TryAcquire() { return TryAcquireUpTo(1) == 1; }

// Takes what there is, up to n: with 3 free, a request for 5 gets 3. A failed exchange reloads
// free, so the loop retries with the current count.
std::size_t ConcurrencyLimit::TryAcquireUpTo(std::size_t n) {
  int64_t free = free_.load(std::memory_order_relaxed);
  while (free > 0) {
    const int64_t take = std::min<int64_t>(free, static_cast<int64_t>(n));
    if (free_.compare_exchange_weak(free, free - take, std::memory_order_acquire,
                                    std::memory_order_relaxed))
      return static_cast<std::size_t>(take);
  }
  return 0;
}

// With a slot free, granted runs before this returns, so the callback cannot rely on having the
// ticket.
uint64_t ConcurrencyLimit::Acquire(std::function<void()> granted) {
  std::unique_lock lock(mu_);
  uint64_t ticket = next_ticket_++;
  waiters_.emplace(ticket, std::move(granted));
  waiting_.fetch_add(1, std::memory_order_seq_cst);
  GrantLocked(lock);
  return ticket;
}

// False means the ticket is no longer waiting. If it was granted, the slot is held and still has
// to be released.
bool ConcurrencyLimit::Cancel(uint64_t ticket) {
  std::lock_guard lock(mu_);
  if (waiters_.erase(ticket) == 0) return false;
  waiting_.fetch_sub(1, std::memory_order_relaxed);
  return true;
}

void ConcurrencyLimit::Release(std::size_t n) {
  if (n == 0) return;
  free_.fetch_add(static_cast<int64_t>(n), std::memory_order_seq_cst);
  // A waiter counts itself before it looks for a free slot and a releaser
  // frees its slot before it looks for waiters, so one of the two always
  // sees the other.
  if (waiting_.load(std::memory_order_seq_cst) == 0) return;
  std::unique_lock lock(mu_);
  GrantLocked(lock);
}

// Checking for a waiter before TryAcquire keeps a slot from being taken with nobody to receive it.
// Callbacks run after the unlock, so they may call Acquire or Release themselves.
void ConcurrencyLimit::GrantLocked(std::unique_lock<std::mutex>& lock) {
  std::vector<std::function<void()>> granted;
  while (!waiters_.empty() && TryAcquire()) {
    auto first = waiters_.begin();
    granted.push_back(std::move(first->second));
    waiters_.erase(first);
    waiting_.fetch_sub(1, std::memory_order_relaxed);
  }
  lock.unlock();
  for (auto& g : granted) g();
}

// A momentary value that other threads may change before the caller uses it.
std::size_t ConcurrencyLimit::FreeSlots() const {
  int64_t free = free_.load(std::memory_order_relaxed);
  return free > 0 ? static_cast<std::size_t>(free) : 0;
}

}  // namespace norq::quobe
