#include "quobe/server/concurrency_limit.h"

#include <algorithm>
#include <memory>
#include <semaphore>
#include <vector>

#include "runtime/blocking_region.h"

namespace norq::quobe::server {

namespace {

// The state word holds the free slots in its low half and the lent ones
// in its high half, so that one reading tells both.
constexpr int kLentShift = 32;
constexpr uint64_t kFreeMask = (uint64_t{1} << kLentShift) - 1;
constexpr uint64_t kOneLent = uint64_t{1} << kLentShift;

}  // namespace

ConcurrencyLimit::ConcurrencyLimit(std::size_t slots)
    : state_(std::min<uint64_t>(slots, kFreeMask)),
      max_lent_(std::min<uint64_t>(slots, kFreeMask)) {}

bool ConcurrencyLimit::TryAcquire() { return TryAcquireUpTo(1) == 1; }

std::size_t ConcurrencyLimit::TryAcquireUpTo(std::size_t n) {
  uint64_t s = state_.load(std::memory_order_relaxed);
  while ((s & kFreeMask) > 0) {
    const uint64_t take = std::min<uint64_t>(s & kFreeMask, n);
    if (state_.compare_exchange_weak(s, s - take, std::memory_order_acquire,
                                     std::memory_order_relaxed))
      return static_cast<std::size_t>(take);
  }
  return 0;
}

uint64_t ConcurrencyLimit::Acquire(std::function<void()> granted) {
  std::unique_lock lock(mu_);
  uint64_t ticket = next_ticket_++;
  waiters_.emplace(ticket, std::move(granted));
  waiting_.fetch_add(1, std::memory_order_seq_cst);
  GrantLocked(lock);
  return ticket;
}

bool ConcurrencyLimit::Cancel(uint64_t ticket) {
  std::lock_guard lock(mu_);
  if (waiters_.erase(ticket) == 0) return false;
  waiting_.fetch_sub(1, std::memory_order_relaxed);
  return true;
}

void ConcurrencyLimit::Release(std::size_t n) {
  if (n == 0) return;
  state_.fetch_add(n, std::memory_order_seq_cst);
  GrantWaiters();
}

void ConcurrencyLimit::GrantWaiters() {
  // A waiter counts itself before it looks for a free slot and a releaser
  // frees its slot before it looks for waiters, so one of the two always
  // sees the other.
  if (waiting_.load(std::memory_order_seq_cst) == 0) return;
  std::unique_lock lock(mu_);
  GrantLocked(lock);
}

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

std::size_t ConcurrencyLimit::FreeSlots() const {
  return static_cast<std::size_t>(state_.load(std::memory_order_seq_cst) & kFreeMask);
}

bool ConcurrencyLimit::TryLend() {
  // Free and lent in one step: nobody sees the slot back and its holder
  // gone while the holder still runs.
  uint64_t s = state_.load(std::memory_order_relaxed);
  do {
    if ((s >> kLentShift) >= max_lent_) return false;
  } while (!state_.compare_exchange_weak(s, s + 1 + kOneLent, std::memory_order_seq_cst,
                                         std::memory_order_relaxed));
  GrantWaiters();
  return true;
}

void ConcurrencyLimit::Reclaim() {
  uint64_t s = state_.load(std::memory_order_relaxed);
  while ((s & kFreeMask) > 0) {
    if (state_.compare_exchange_weak(s, s - 1 - kOneLent, std::memory_order_acq_rel,
                                     std::memory_order_relaxed))
      return;
  }
  // Shared with the grant, which may still be inside release() when the
  // wait below returns.
  auto granted = std::make_shared<std::binary_semaphore>(0);
  Acquire([granted] { granted->release(); });
  {
    runtime::BlockingRegion waiting;
    granted->acquire();
  }
  state_.fetch_sub(kOneLent, std::memory_order_seq_cst);
}

bool ConcurrencyLimit::AllFree(std::size_t slots) const {
  return state_.load(std::memory_order_seq_cst) == slots;
}

}  // namespace norq::quobe::server
