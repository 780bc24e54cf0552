// The loop of one processor and the moves of tasks between processors.
#include <boost/asio/post.hpp>

#include "runtime/scheduler_impl.h"
#include "runtime/scheduler_thread.h"
#include "runtime/task_fiber.h"

namespace norq::runtime {

namespace scheduler_thread {
thread_local Processor* proc = nullptr;
thread_local uint64_t task_state = 0;
thread_local bool handed_on = false;
}  // namespace scheduler_thread

namespace {

bool Pop(Processor& p, Runnable& out) {
  if (p.queued.load(std::memory_order_relaxed) == 0) return false;
  std::lock_guard lock(p.mu);
  if (p.runq.empty()) return false;
  out = std::move(p.runq.front());
  p.runq.pop_front();
  p.queued.store(p.runq.size(), std::memory_order_relaxed);
  return true;
}

}  // namespace

bool Scheduler::Impl::Finished() const {
  return stopping.load(std::memory_order_relaxed) &&
         live_tasks.load(std::memory_order_acquire) == 0;
}

bool Scheduler::Impl::RunProcessor(Processor& p) {
  scheduler_thread::proc = &p;
  Runnable task;
  for (;;) {
    if (Pop(p, task)) {
      if (!RunTask(p, task)) return false;
      continue;
    }
    if (Finished()) break;
    if (PollHandlers(p)) continue;
    const bool was_spinning = p.spinning.exchange(false, std::memory_order_relaxed);
    const bool stolen = Steal(p, task, was_spinning);
    if (was_spinning) spinning.fetch_sub(1, std::memory_order_relaxed);
    if (stolen) {
      if (!RunTask(p, task)) return false;
      continue;
    }
    Park(p);
  }
  scheduler_thread::proc = nullptr;
  return true;
}

bool Scheduler::Impl::RunTask(Processor& p, Runnable& r) {
  const uint64_t mine = Advance(p.state.load(std::memory_order_relaxed), kInTask);
  // Sequentially consistent against the watcher, which marks itself parked
  // before it looks at the processors one last time.
  p.state.store(mine, std::memory_order_seq_cst);
  if (watcher_parked.load(std::memory_order_seq_cst)) WakeWatcher();
  scheduler_thread::task_state = mine;
  TaskFiber* f = r.fiber;
  if (f == nullptr) {
    live_tasks.fetch_add(1, std::memory_order_relaxed);
    f = TaskFiber::Take(r.task, stack_size);
  }
  bool ended = true;
  if (f == nullptr) {
    // No stack could be had: the task runs on this thread's own, where it
    // cannot be set aside, and is expected to fail its work at once.
    Task task = std::move(r.task);
    r = Runnable{};
    task();
  } else {
    r = Runnable{};
    f->home = &p;
    ended = f->Run();
  }
  // The task's blocking regions may have released and taken back the
  // processor, or lost it.
  uint64_t expected = scheduler_thread::task_state;
  scheduler_thread::task_state = 0;
  const bool owner = scheduler_thread::proc == &p;
  const bool kept = owner && p.state.compare_exchange_strong(expected, Advance(expected, kOwned),
                                                             std::memory_order_acq_rel);
  // Still running as its owner, it lost p to the watcher.
  if (owner && !kept) scheduler_thread::handed_on = true;
  if (ended) {
    if (f != nullptr) TaskFiber::Give(f);
    TaskEnded();
  } else {
    Arm(*f, kept);
  }
  if (kept) return true;
  scheduler_thread::proc = nullptr;
  return false;
}

bool Scheduler::Impl::Steal(Processor& p, Runnable& out, bool told) {
  const std::size_t n = procs.size();
  const std::size_t start = wake_rotor.fetch_add(1, std::memory_order_relaxed);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t v = (start + i) % n;
    Processor& victim = *procs[v];
    if (&victim == &p || victim.queued.load(std::memory_order_relaxed) == 0) continue;
    // A queue behind a task that started after the last look will most
    // likely be run by its own processor within microseconds: most tasks
    // are that short, and moving them costs more than it gains (their
    // replies meet their connection's writer from another thread, and
    // their stacks move between threads' caches). One whose task has
    // not changed since is stuck behind it, as is one whose processor
    // waits in a region for a thread to take it over.
    const uint64_t seen = victim.state.load(std::memory_order_relaxed);
    if (!told && Tag(seen) == kInTask && seen != p.victim_states[v]) {
      p.victim_states[v] = seen;
      continue;
    }
    if (!told && Tag(seen) == kOwned) continue;
    std::vector<Runnable> taken;
    std::size_t left = 0;
    {
      std::lock_guard lock(victim.mu);
      const std::size_t have = victim.runq.size();
      if (have == 0) continue;
      // Half, rounded up, as Go's scheduler steals: the victim keeps the
      // rest for itself.
      const std::size_t take = (have + 1) / 2;
      taken.reserve(take);
      for (std::size_t k = 0; k < take; ++k) {
        taken.push_back(std::move(victim.runq.front()));
        victim.runq.pop_front();
      }
      left = victim.runq.size();
      victim.queued.store(left, std::memory_order_relaxed);
    }
    out = std::move(taken.front());
    if (taken.size() > 1) {
      std::lock_guard lock(p.mu);
      for (std::size_t k = 1; k < taken.size(); ++k) p.runq.push_back(std::move(taken[k]));
      p.queued.store(p.runq.size(), std::memory_order_relaxed);
    }
    // What is left behind, and what this processor now holds beyond the
    // task it runs, may use another idle processor.
    if (left > 1 || taken.size() > 2) WakeStealer();
    return true;
  }
  return false;
}

// The ready handlers run in one poll, not a poll_one each: asio caches the
// memory of handlers and coroutine frames for the length of one call into
// the context, and a call per handler freed it after each (about a fifth
// of a one-connection Ping's rate). Handlers may ready more as they run
// (an accept loop draining a backlog of thousands of connections starts
// the next accept from each), so a poll could go on for as long; a task
// queued meanwhile cuts it, with the handler that queued it or, queued from
// another thread, once the handlers ready at that moment have run, as Go's
// scheduler looks at its run queue between the goroutines the network
// poller readied.
bool Scheduler::Impl::PollHandlers(Processor& p) {
  // Marked before the last look at the queue, against Push from another
  // thread, which queues before it looks at the mark.
  p.polling.store(true, std::memory_order_seq_cst);
  if (p.queued.load(std::memory_order_seq_cst) != 0) {
    p.polling.store(false, std::memory_order_relaxed);
    return true;
  }
  const std::size_t ran = p.ctx.poll();
  p.polling.store(false, std::memory_order_relaxed);
  if (p.poll_cut) {
    p.poll_cut = false;
    p.ctx.restart();
  }
  return ran > 0;
}

void Scheduler::Impl::CutPoll(Processor& p) {
  // From one of the poll's own handlers (a reader that decoded requests):
  // the poll ends with that handler. Not from a task whose processor was
  // handed on while it ran: its thread still names p, but runs no handler.
  if (p.ctx.get_executor().running_in_this_thread()) {
    if (!p.poll_cut) {
      p.poll_cut = true;
      p.ctx.stop();
    }
    return;
  }
  CutPollSoon(p);
}

void Scheduler::Impl::CutPollSoon(Processor& p) {
  if (p.cut_posted.exchange(true, std::memory_order_seq_cst)) return;
  // Posted behind the handlers ready now; one that comes after the poll
  // ended finds nothing to cut.
  boost::asio::post(p.ctx, [&p] {
    p.cut_posted.store(false, std::memory_order_seq_cst);
    if (p.polling.load(std::memory_order_relaxed) &&
        p.queued.load(std::memory_order_seq_cst) != 0) {
      p.poll_cut = true;
      p.ctx.stop();
    }
  });
}

void Scheduler::Impl::Park(Processor& p) {
  // Marked idle before the last look at the queue, against Push, which
  // queues before it looks at the mark.
  p.idle.store(true, std::memory_order_seq_cst);
  idle_procs.fetch_add(1, std::memory_order_seq_cst);
  if (p.queued.load(std::memory_order_seq_cst) == 0 && !Finished()) p.ctx.run_one();
  idle_procs.fetch_sub(1, std::memory_order_relaxed);
  p.idle.store(false, std::memory_order_relaxed);
}

void Scheduler::Impl::WakeStealer() {
  if (idle_procs.load(std::memory_order_relaxed) == 0 ||
      spinning.load(std::memory_order_relaxed) != 0)
    return;
  std::size_t none = 0;
  if (!spinning.compare_exchange_strong(none, 1, std::memory_order_acq_rel)) return;
  const std::size_t n = procs.size();
  const std::size_t start = wake_rotor.fetch_add(1, std::memory_order_relaxed);
  for (std::size_t i = 0; i < n; ++i) {
    Processor& q = *procs[(start + i) % n];
    if (q.idle.load(std::memory_order_relaxed) &&
        !q.spinning.exchange(true, std::memory_order_relaxed)) {
      boost::asio::post(q.ctx, [] {});
      return;
    }
  }
  spinning.store(0, std::memory_order_relaxed);
}

void Scheduler::Impl::Push(Processor& p, Runnable r) {
  {
    std::lock_guard lock(p.mu);
    p.runq.push_back(std::move(r));
    p.queued.store(p.runq.size(), std::memory_order_seq_cst);
  }
  if (p.idle.load(std::memory_order_seq_cst)) {
    boost::asio::post(p.ctx, [] {});
  } else if (p.polling.load(std::memory_order_seq_cst)) {
    CutPoll(p);
  }
}

void Scheduler::Impl::Push(Processor& p, std::vector<Task>& tasks) {
  {
    std::lock_guard lock(p.mu);
    for (Task& t : tasks) p.runq.push_back(Runnable{std::move(t)});
    p.queued.store(p.runq.size(), std::memory_order_seq_cst);
  }
  tasks.clear();
  // The owner queues from its own I/O handlers and looks at the queue right
  // after them; anyone else may find it asleep in the I/O wait. Idle
  // processors are not woken to steal here: most handlers take a few
  // microseconds, less than the wake-up, and moving half of a burst to
  // another thread splits its replies; the watcher wakes a stealer for a
  // queue that waits behind a task running for a tick.
  if (p.idle.load(std::memory_order_seq_cst)) {
    boost::asio::post(p.ctx, [] {});
  } else if (p.polling.load(std::memory_order_seq_cst)) {
    CutPoll(p);
  }
}

}  // namespace norq::runtime
