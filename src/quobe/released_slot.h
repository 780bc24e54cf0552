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
//     ... wait for news ...
//   }
//
// Outside a request handler of a Server, or inside another ReleasedSlot,
// it does nothing. Server::Stop still waits for a handler whose slot is
// released.
//
// Thread-safety: make and end it on the handler's own task (a handler may
// come back on another thread after a wait; that is fine).
#pragma once

namespace norq::quobe {

class ConcurrencyLimit;

class ReleasedSlot {
 public:
  ReleasedSlot();
  ~ReleasedSlot();
  ReleasedSlot(const ReleasedSlot&) = delete;
  ReleasedSlot& operator=(const ReleasedSlot&) = delete;

  // Whether this guard gave a slot back.
  bool Released() const { return limit_ != nullptr; }

 private:
  ConcurrencyLimit* limit_;
};

}  // namespace norq::quobe
