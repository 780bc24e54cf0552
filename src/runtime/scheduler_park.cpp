// Set-aside tasks: a task that waits on a descriptor or the clock, outside
// any blocking region, gives its thread back to its processor's other work
// and is queued again on that processor when its wait ends, as Go parks a
// goroutine on the network poller or a timer.
#include <algorithm>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <optional>

#include "runtime/scheduler_impl.h"
#include "runtime/task_fiber.h"

namespace norq::runtime {

namespace {

namespace asio = boost::asio;

// How much later than asked a sleeper may wake, as the kernel's default
// timer slack lets a sleeping thread: the tasks of one burst of requests
// fall asleep microseconds apart, and wake together rather than one
// timer expiry (and one wake-up of the thread) each.
constexpr std::chrono::microseconds kSleepSlack{50};

// One armed wait: the descriptor's readiness, the deadline, or both. The
// task is resumed once every handler armed has run, so nothing armed
// outlives the wait and the descriptor is off the poller before the task
// may close it.
struct Arming {
  explicit Arming(asio::io_context& ctx) : timer(ctx) {}
  asio::steady_timer timer;
  std::optional<asio::posix::stream_descriptor> fd;
  int outstanding = 0;
};

}  // namespace

bool Scheduler::Impl::ParkFd(int fd, bool write, std::chrono::steady_clock::time_point deadline,
                             bool* ready) {
  TaskFiber* f = TaskFiber::Current();
  if (f == nullptr || fd < 0) return false;
  f->wait = TaskFiber::Wait{fd, write, deadline};
  f->Suspend();
  if (f->wait.failed) return false;
  *ready = f->wait.ready;
  return true;
}

bool Scheduler::Impl::ParkUntil(std::chrono::steady_clock::time_point until) {
  TaskFiber* f = TaskFiber::Current();
  // A wait for ever is left to the thread: no timer would end it.
  if (f == nullptr || until == std::chrono::steady_clock::time_point::max()) return false;
  f->wait = TaskFiber::Wait{-1, false, until};
  f->Suspend();
  return true;
}

void Scheduler::Impl::Arm(TaskFiber& f, bool owner) {
  if (owner) {
    ArmOwned(f);
    return;
  }
  // Armed by whoever runs the processor now, so that no readiness reported
  // by its poller can slip past a wait armed from outside.
  asio::post(f.home->ctx, [this, &f] { ArmOwned(f); });
}

void Scheduler::Impl::ArmOwned(TaskFiber& f) {
  Processor& home = *f.home;
  if (f.wait.fd < 0) {
    // One timer per processor for every sleeper, as a goroutine's sleep
    // goes into its processor's timer heap.
    home.sleepers.push_back({f.wait.deadline, &f});
    std::push_heap(home.sleepers.begin(), home.sleepers.end());
    if (f.wait.deadline < home.sleep_timer_at) ArmSleepTimer(home);
    return;
  }
  auto* a = new Arming(home.ctx);
  auto settle = [this, a, &f, &home] {
    if (--a->outstanding > 0) return;
    if (a->fd) a->fd->release();
    delete a;
    Push(home, Runnable{nullptr, &f});
  };
  boost::system::error_code ec;
  a->fd.emplace(home.ctx);
  a->fd->assign(f.wait.fd, ec);
  if (ec) {
    // Not a descriptor the poller takes: the task waits the plain way.
    a->fd.reset();
    f.wait.failed = true;
    ++a->outstanding;
    settle();
    return;
  }
  ++a->outstanding;
  a->fd->async_wait(f.wait.write ? asio::posix::descriptor_base::wait_write
                                 : asio::posix::descriptor_base::wait_read,
                    [a, &f, settle](const boost::system::error_code& err) {
                      if (!err) {
                        f.wait.ready = true;
                        a->timer.cancel();
                      }
                      settle();
                    });
  if (f.wait.deadline != std::chrono::steady_clock::time_point::max()) {
    ++a->outstanding;
    a->timer.expires_at(f.wait.deadline);
    a->timer.async_wait([a, settle](const boost::system::error_code& err) {
      if (!err && a->fd) a->fd->cancel();
      settle();
    });
  }
}

void Scheduler::Impl::ArmSleepTimer(Processor& p) {
  p.sleep_timer_at = p.sleepers.front().until;
  // A handler of an earlier setting may still come (cancelled, or already
  // due): only the latest setting's handler acts.
  const uint64_t gen = ++p.sleep_timer_gen;
  p.sleep_timer.expires_at(p.sleep_timer_at + kSleepSlack);
  p.sleep_timer.async_wait([this, &p, gen](const boost::system::error_code&) {
    if (gen == p.sleep_timer_gen) WakeSleepers(p);
  });
}

void Scheduler::Impl::WakeSleepers(Processor& p) {
  const auto now = std::chrono::steady_clock::now();
  while (!p.sleepers.empty() && p.sleepers.front().until <= now) {
    TaskFiber* f = p.sleepers.front().fiber;
    std::pop_heap(p.sleepers.begin(), p.sleepers.end());
    p.sleepers.pop_back();
    Push(p, Runnable{nullptr, f});
  }
  if (p.sleepers.empty()) {
    p.sleep_timer_at = std::chrono::steady_clock::time_point::max();
    return;
  }
  ArmSleepTimer(p);
}

void Scheduler::Impl::TaskEnded() {
  if (live_tasks.fetch_sub(1, std::memory_order_acq_rel) != 1 ||
      !stopping.load(std::memory_order_relaxed))
    return;
  // The last task of a stopping scheduler: every loop may end now.
  for (auto& p : procs) asio::post(p->ctx, [] {});
}

}  // namespace norq::runtime
