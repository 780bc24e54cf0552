/*
 * Keeps a fixed set of processors running on threads that may change. The constructor gives each
 * processor a thread; when a task is about to block, its hook calls HandOff, which passes the
 * processor to a spare or new thread, and the old thread becomes a spare once RunProcessor
 * returns. machines_mu guards the spares, the thread count and each thread's next processor.
 * Shutdown sets stopping, wakes the sleepers and waits for the count to reach zero.
 */
#include "quobe/scheduler.h"

#include <pthread.h>

#include <algorithm>
#include <boost/asio/post.hpp>

#include "quobe/scheduler_impl.h"
#include "quobe/scheduler_thread.h"

namespace norq::quobe {

namespace {

// What a scheduler thread's blocking regions report to.
class MachineHooks : public base::BlockingHooks {
 public:
  explicit MachineHooks(Scheduler::Impl& impl) : impl_(impl) {}
  void EnterBlocking() override { impl_.OnEnterBlocking(); }
  void LeaveBlocking() override {}

 private:
  Scheduler::Impl& impl_;
};

}  // namespace

int64_t SchedulerNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Scheduler::Impl::Impl(std::size_t processors, std::chrono::milliseconds idle, std::size_t stack)
    : idle_time(idle), stack_size(stack) {
  for (std::size_t i = 0; i < std::max<std::size_t>(processors, 1); ++i)
    procs.push_back(std::make_unique<Processor>(i));
}

Scheduler::Scheduler(std::size_t processors, std::chrono::milliseconds idle_time,
                     std::size_t stack_size)
    : impl_(std::make_unique<Impl>(processors, idle_time, stack_size)) {
  for (auto& p : impl_->procs) {
    Machine* m = impl_->TakeMachine();
    if (m == nullptr) throw std::system_error(EAGAIN, std::generic_category(), "scheduler thread");
    impl_->StartMachine(m, p.get());
  }
  impl_->watcher = std::thread([impl = impl_.get()] { impl->WatchLoop(); });
}

Scheduler::~Scheduler() {
  Impl& s = *impl_;
  s.stopping = true;
  // The empty handler wakes an owner asleep in its I/O wait, so stopping must be set before it.
  for (auto& p : s.procs) boost::asio::post(p->ctx, [] {});
  s.WakeWatcher();
  {
    // A spare tests stopping with this lock held, so it either sees the flag or is already waiting
    // when notified. The threads are detached, so the count stands in for a join.
    std::unique_lock lock(s.machines_mu);
    for (Machine* m : s.spares) m->cv.notify_one();
    s.machines_exit.wait(lock, [&s] { return s.machines == 0; });
  }
  s.watcher.join();
}

Scheduler& Scheduler::Default() {
  // Never destroyed: tasks of the process may still run while statics are
  // torn down.
  static Scheduler* scheduler = new Scheduler(std::max(1u, std::thread::hardware_concurrency()));
  return *scheduler;
}

boost::asio::io_context& Scheduler::Next() {
  auto& procs = impl_->procs;
  return procs[impl_->next_conn.fetch_add(1, std::memory_order_relaxed) % procs.size()]->ctx;
}

void Scheduler::Submit(boost::asio::io_context& ctx, std::vector<Task>& tasks) {
  if (tasks.empty()) return;
  impl_->Push(*impl_->ProcessorOf(ctx), tasks);
}

std::size_t Scheduler::Processors() const { return impl_->procs.size(); }

std::size_t Scheduler::Threads() const {
  std::lock_guard lock(impl_->machines_mu);
  return impl_->machines;
}

std::size_t Scheduler::SpareThreads() const {
  std::lock_guard lock(impl_->machines_mu);
  return impl_->spares.size();
}

Processor* Scheduler::Impl::ProcessorOf(boost::asio::io_context& ctx) const {
  // A thread submitting to the processor it runs skips the scan.
  if (Processor* mine = scheduler_thread::proc; mine != nullptr && &mine->ctx == &ctx) return mine;
  for (auto& p : procs) {
    if (&p->ctx == &ctx) return p.get();
  }
  throw std::invalid_argument("quobe.Scheduler: the context is not one of this scheduler's");
}

void Scheduler::Impl::HandOff(Processor& p, uint64_t in_task) {
  if (p.state.load(std::memory_order_acquire) != in_task) return;
  Machine* m = TakeMachine();
  if (m == nullptr) return;
  // Of several callers with the same in_task only one wins the swap. State 5 (sequence 2, in a
  // task) becomes 6, and the old thread, which expects 5 at the end of its task, learns that the
  // processor is gone.
  if (!p.state.compare_exchange_strong(in_task, in_task + 1, std::memory_order_acq_rel)) {
    // The task ended first; the thread waits as a spare.
    std::lock_guard lock(machines_mu);
    // Without this m could not retire, since MachineMain lets a waiting thread go only when it
    // finds itself among the spares.
    spares.push_back(m);
    return;
  }
  StartMachine(m, &p);
}

void Scheduler::Impl::OnEnterBlocking() {
  Processor* p = scheduler_thread::proc;
  const uint64_t task = scheduler_thread::task_state;
  if (p == nullptr || task == 0) return;
  // Whether or not this hand-over is the one that succeeds, the thread no
  // longer owns p once its task waits.
  HandOff(*p, task);
  scheduler_thread::proc = nullptr;
}

Machine* Scheduler::Impl::TakeMachine() {
  std::unique_lock lock(machines_mu);
  if (!spares.empty()) {
    Machine* m = spares.back();
    spares.pop_back();
    return m;
  }
  auto* m = new Machine;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::max<std::size_t>(stack_size, PTHREAD_STACK_MIN));
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  struct Start {
    Impl* impl;
    Machine* m;
  };
  // Freed by the new thread, or below when none starts.
  auto* start = new Start{this, m};
  pthread_t tid;
  int rc = pthread_create(
      &tid, &attr,
      [](void* arg) -> void* {
        std::unique_ptr<Start> s(static_cast<Start*>(arg));
        s->impl->MachineMain(s->m);
        return nullptr;
      },
      start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    delete m;
    return nullptr;
  }
  // Counted while the lock is held: the new thread needs the lock before it can retire, so its
  // decrement cannot come first.
  ++machines;
  return m;
}

void Scheduler::Impl::StartMachine(Machine* m, Processor* p) {
  std::lock_guard lock(machines_mu);
  // next is what the wait tests, so a thread that has not begun to wait yet still finds its
  // processor and no wake-up is lost.
  m->next = p;
  m->cv.notify_one();
}

void Scheduler::Impl::MachineMain(Machine* m) {
  MachineHooks hooks(*this);
  base::SetThreadBlockingHooks(&hooks);
  std::unique_lock lock(machines_mu);
  for (;;) {
    // A new thread waits here for its first processor, as a spare does.
    m->cv.wait_for(lock, idle_time, [&] { return m->next != nullptr || stopping; });
    if (m->next == nullptr) {
      // A thread that is not among the spares has been taken, and its
      // processor is on the way; the others retire (or the scheduler stops).
      auto it = std::find(spares.begin(), spares.end(), m);
      if (it == spares.end()) continue;
      spares.erase(it);
      break;
    }
    Processor* p = m->next;
    m->next = nullptr;
    lock.unlock();
    bool stopped = RunProcessor(*p);
    lock.lock();
    if (stopped) break;
    spares.push_back(m);
  }
  --machines;
  // Notified under the lock, because the destructor may free the Impl once it sees zero machines;
  // after the unlock nothing here touches it.
  machines_exit.notify_all();
  lock.unlock();
  base::SetThreadBlockingHooks(nullptr);
  delete m;
}

}  // namespace norq::quobe
