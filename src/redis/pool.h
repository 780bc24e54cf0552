// A bounded pool of connections to one server.
//
// At most `size` connections exist at a time, in use or idle; Get hands out
// an idle one (newest first, after closing any idle beyond the idle
// lifetime), dials a new one while below the bound, or waits for one to come
// back until the earlier of the caller's deadline and the pool's wait limit.
// Put discards broken connections and those older than the last Reset, so a
// connection that failed is never handed out again.
//
// A caller that waits parks on a descriptor of its own (runtime::WaitFd),
// which whoever gives a connection back or frees room signals: a request
// task of the RPC server then waits without its thread, so thousands of
// requests behind a busy pool hold no thread each; the longest waiting is
// woken first.
//
// Thread-safety: safe for concurrent use from any number of threads.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "base/duration.h"
#include "base/error.h"
#include "redis/conn.h"
#include "redis/deadline.h"

namespace norq::redis {

class Pool {
 public:
  using Dialer = std::function<base::Error(Deadline, std::unique_ptr<Conn>*)>;

  // size below 1 counts as 1; max_idle zero keeps idle connections forever.
  Pool(int size, base::Duration wait, base::Duration max_idle, Dialer dial);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  base::Error Get(Deadline deadline, std::unique_ptr<Conn>* out);
  void Put(std::unique_ptr<Conn> conn);
  // Drops the idle connections and marks those in use to be dropped on Put,
  // for when the server behind the pool may have changed.
  void Reset();
  // Closes every idle connection; later Gets fail with ErrClosed.
  void Close();

  int Open() const;
  int Idle() const;

 private:
  const int size_;
  const base::Duration wait_;
  const base::Duration max_idle_;
  const Dialer dial_;

  struct Waiter;
  // Parks the caller of Get, its waiter queued, until it is woken or
  // until; lock is held on entry and on return.
  void Park(std::unique_lock<std::mutex>& lock, Waiter& w, Deadline until);
  // Wakes the longest waiting caller, or every one; under mu_.
  void WakeOne();
  void WakeAll();

  mutable std::mutex mu_;
  std::deque<Waiter*> waiters_;
  std::deque<std::unique_ptr<Conn>> idle_;
  int open_ = 0;  // connections in use, idle or being dialled
  uint64_t generation_ = 0;
  bool closed_ = false;
};

}  // namespace norq::redis
