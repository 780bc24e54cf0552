// ReleasedSlot: lets a request handler that is about to wait for long (a
// poll that waits a second for news, a send that waits for a slow reader)
// give its server's concurrency slot back for the guard's life, so that
// long waits do not count against the requests the server runs at once.
// The destructor takes a slot again before the handler goes on, waiting
// (in a blocking region) while every slot is taken; the reply then goes
// out as any other.
//
//   Value Poll(...) {
//     quobe::ReleasedSlot released;
//     if (released.Refused()) return ... answer at once ...;
//     ... wait for news ...
//   }
//
// Every handler that waits this way keeps a task stack, so the waits are
// bounded three times. One connection may have kLentSlotsPerConnection of
// them at once, and the connections of one tenant (Server::Tenant) a
// share of the server's slots (1 / kLentSlotsTenantShare), so that one
// organisation's gateways, however many connections they open, leave the
// rest to the others; a handler beyond either gives nothing back and is
// Refused, and should answer without waiting. Over all connections the server lends at
// most as many slots as it has (ConcurrencyLimit::TryLend); a handler
// beyond that keeps its slot and may wait with it, as any busy request
// holds one.
//
// Outside a request handler of a Server, or inside another ReleasedSlot
// that gave its slot back, it does nothing. Server::Stop still waits for a
// handler whose slot is released.
//
// Thread-safety: make and end it on the handler's own task (a handler may
// come back on another thread after a wait; that is fine).
#pragma once

#include <atomic>
#include <cstddef>

namespace norq::quobe::server {

class ConcurrencyLimit;

// A gateway waits in at most two calls at once, one per reload poll, each
// polled one call at a time; sixteen leaves room for a poll sent again
// after its call timed out while the first still waits, and is still
// reached at once by a client that sends polls without waiting for their
// answers.
inline constexpr std::size_t kLentSlotsPerConnection = 16;

inline constexpr std::size_t kLentSlotsTenantShare = 4;

// Where a connection counts the slots its tenant's handlers lent: the
// tally of the tenant its client is bound to, looked up on first need (it
// may wait on a store); null while it is bound to none.
class TenantTally {
 public:
  virtual std::atomic<std::size_t>* TenantLent() = 0;

 protected:
  ~TenantTally() = default;
};

// What a request's task holds while its handler runs: its server's
// concurrency slot, the count of its connection's slots lent now, and its
// tenant's tally (null without Server::Tenant). The request task keeps it
// in its fiber's user slot (runtime/task_fiber.h).
struct HeldSlot {
  ConcurrencyLimit* limit;
  std::atomic<std::size_t>* connection_lent;
  TenantTally* tenant;
};

class ReleasedSlot {
 public:
  ReleasedSlot();
  ~ReleasedSlot();
  ReleasedSlot(const ReleasedSlot&) = delete;
  ReleasedSlot& operator=(const ReleasedSlot&) = delete;

  // Whether this guard gave a slot back.
  bool Released() const { return held_ != nullptr; }
  // Whether its connection already has as many slots given back as it may:
  // nothing was given back, and the handler should not wait.
  bool Refused() const { return refused_; }

 private:
  HeldSlot* held_ = nullptr;
  std::atomic<std::size_t>* tenant_lent_ = nullptr;
  bool refused_ = false;
};

}  // namespace norq::quobe::server
