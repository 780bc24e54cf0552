// WorkFeed: pieces of one request's work that come one after another (the
// rows of a listing as the database sends them) and are run by the
// scheduler's processors while the caller goes on producing more.
//
// At most limit tasks run the pieces, each taking the next piece queued and
// ending when it finds none: a feed holds no more processors than its limit
// while the caller produces, and no task that waits for work. Wait has the
// caller run the pieces still queued beside the tasks, then waits, in a
// blocking region, for those the tasks are running; never for a task that
// has not started (its processor busy with other work), which finds
// nothing left when it does.
//
// Thread-safety: Add and Wait belong to the feed's owner, one thread at a
// time; pieces run on several threads at once and must be safe for that.
// The destructor waits as Wait does, so the pieces may refer to whatever
// outlives the feed.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "runtime/scheduler.h"

namespace norq::runtime {

class WorkFeed {
 public:
  // A limit of 0 or 1 runs every piece on the caller, in Wait.
  WorkFeed(Scheduler& scheduler, std::size_t limit);
  ~WorkFeed();
  WorkFeed(const WorkFeed&) = delete;
  WorkFeed& operator=(const WorkFeed&) = delete;

  // Queues piece, starting a task for it when fewer than limit run.
  void Add(std::function<void()> piece);
  // Returns once every piece added has run. When pieces threw, the
  // exception of the earliest added is rethrown; the others still ran.
  void Wait();

 private:
  struct State;
  Scheduler& scheduler_;
  std::shared_ptr<State> state_;
};

}  // namespace norq::runtime
