// ConcurrencyLimit: the counting semaphore that bounds the requests being
// handled at once over every connection of a server. Waiting is
// asynchronous: a waiter is a callback, so a connection's reader waits for a
// slot without holding up its I/O thread, and can give up waiting when its
// connection stops.
//
// Taking and giving back a slot while nobody waits are single atomic
// operations, since every request does both. At most 2^32 - 1 slots.
//
// Thread-safety: safe for concurrent use. A grant callback runs on the
// thread that released the slot, without the lock held; it should only post
// work elsewhere.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace norq::quobe::server {

class ConcurrencyLimit {
 public:
  explicit ConcurrencyLimit(std::size_t slots);
  ConcurrencyLimit(const ConcurrencyLimit&) = delete;
  ConcurrencyLimit& operator=(const ConcurrencyLimit&) = delete;

  // Takes a slot when one is free.
  bool TryAcquire();
  // Takes up to n free slots in one step; returns how many.
  std::size_t TryAcquireUpTo(std::size_t n);
  // Queues a waiter; granted runs once it holds a slot. Returns a ticket for
  // Cancel.
  uint64_t Acquire(std::function<void()> granted);
  // Removes a waiter that has not been granted a slot yet; false when it
  // already was (its callback then runs or has run, and it holds a slot).
  bool Cancel(uint64_t ticket);
  // Gives n slots back, to the longest waiters when there are some (a
  // TryAcquire on another thread may take one first; the waiter then gets
  // the next).
  void Release(std::size_t n = 1);

  std::size_t FreeSlots() const;
  // Waiters queued for a slot now.
  std::size_t Waiting() const { return waiting_.load(std::memory_order_relaxed); }
  // The slots it was made with.
  std::size_t Slots() const { return static_cast<std::size_t>(max_lent_); }

  // TryLend gives the caller's slot back while the caller goes on (a
  // handler that parks for long); false, with the slot kept, when as many
  // slots are lent as the limit has. Without that bound every request of a
  // client that keeps sending them could be lent its slot and park, each on
  // a stack of its own; with it, the holders of slots, lent or not, stay
  // within twice the limit. Reclaim takes a slot again after a TryLend
  // that succeeded, waiting in a blocking region while none is free.
  bool TryLend();
  void Reclaim();
  // Every one of slots (the number made with) free and none lent: no
  // holder of a slot runs, lent or not.
  bool AllFree(std::size_t slots) const;

 private:
  void GrantWaiters();
  // Hands free slots to waiters in order and runs their callbacks after
  // unlocking.
  void GrantLocked(std::unique_lock<std::mutex>& lock);

  // Free slots, and (above bit 32) slots lent and not yet reclaimed.
  std::atomic<uint64_t> state_;
  const uint64_t max_lent_;
  // waiters_.size(), readable without the lock.
  std::atomic<std::size_t> waiting_{0};
  std::mutex mu_;
  uint64_t next_ticket_ = 1;
  std::map<uint64_t, std::function<void()>> waiters_;
};

}  // namespace norq::quobe::server
