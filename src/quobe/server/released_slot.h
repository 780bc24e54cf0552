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
// bounded twice. One connection may have kLentSlotsPerConnection of them
// at once; a handler beyond that gives nothing back and is Refused, and
// should answer without waiting. Over all connections the server lends at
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

namespace norq::quobe {

class ConcurrencyLimit;

// A gateway waits in at most two calls at once, one per reload poll, each
// polled one call at a time; sixteen leaves room for a poll sent again
// after its call timed out while the first still waits, and is still
// reached at once by a client that sends polls without waiting for their
// answers.
inline constexpr std::size_t kLentSlotsPerConnection = 16;

// What a request's task holds while its handler runs: its server's
// concurrency slot, and the count of its connection's slots lent now. The
// request task keeps it in its fiber's user slot (runtime/task_fiber.h).
struct HeldSlot {
  ConcurrencyLimit* limit;
  std::atomic<std::size_t>* connection_lent;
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
  bool refused_ = false;
};

}  // namespace norq::quobe
