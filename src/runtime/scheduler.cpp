#include "runtime/scheduler.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <utility>

#include "runtime/park.h"
#include "runtime/scheduler_impl.h"
#include "runtime/scheduler_thread.h"
#include "runtime/task_fiber.h"

namespace norq::runtime {

namespace {

// How long a thread that lost its processor spins for another before it
// sleeps.
constexpr std::chrono::microseconds kSpareSpin{50};
// Spares spinning at once, at most: enough to take the processors of
// waits that start close together, few enough to leave the CPUs to work.
constexpr std::size_t kMaxSpinningSpares = 2;

// What a scheduler thread's blocking regions and parking waits report to.
class MachineHooks : public BlockingHooks, public ParkHooks {
 public:
  explicit MachineHooks(Scheduler::Impl& impl) : impl_(impl) {}
  void EnterBlocking() override { impl_.OnEnterBlocking(); }
  void LeaveBlocking() override { impl_.OnLeaveBlocking(); }
  bool ParkFd(int fd, bool write, Clock::time_point deadline, bool* ready) override {
    return impl_.ParkFd(fd, write, deadline, ready);
  }
  bool ParkUntil(Clock::time_point until) override { return impl_.ParkUntil(until); }

 private:
  Scheduler::Impl& impl_;
};

// The CPUs the process may run on, as Go's runtime counts them: a process
// pinned to a few CPUs (taskset, a container's CPU set) gets as many
// processors, not one per CPU of the machine.
std::size_t UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    if (int n = CPU_COUNT(&set); n > 0) return static_cast<std::size_t>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

int64_t SchedulerNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Scheduler::Impl::Impl(std::size_t processors, std::chrono::milliseconds idle, std::size_t stack)
    : idle_time(idle), stack_size(stack) {
  for (std::size_t i = 0; i < std::max<std::size_t>(processors, 1); ++i)
    procs.push_back(std::make_unique<Processor>());
  for (auto& p : procs) p->victim_states.assign(procs.size(), 0);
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
  for (auto& p : s.procs) boost::asio::post(p->ctx, [] {});
  s.WakeWatcher();
  {
    std::lock_guard lock(s.spares_mu);
    for (Machine* m : s.spares) m->wake.release();
  }
  {
    std::unique_lock lock(s.machines_mu);
    s.machines_exit.wait(lock, [&s] { return s.machines == 0; });
  }
  s.watcher.join();
}

Scheduler& Scheduler::Default() {
  // Never destroyed: tasks of the process may still run while statics are
  // torn down.
  static Scheduler* scheduler = new Scheduler(UsableCpus());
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
  std::lock_guard lock(impl_->spares_mu);
  return impl_->spares.size();
}

Processor* Scheduler::Impl::ProcessorOf(boost::asio::io_context& ctx) const {
  if (Processor* mine = scheduler_thread::proc; mine != nullptr && &mine->ctx == &ctx) return mine;
  for (auto& p : procs) {
    if (&p->ctx == &ctx) return p.get();
  }
  throw std::invalid_argument("runtime.Scheduler: the context is not one of this scheduler's");
}

void Scheduler::Impl::HandOff(Processor& p, uint64_t seen) {
  if (p.state.load(std::memory_order_acquire) != seen) return;
  Machine* m = TakeMachine();
  if (m == nullptr) return;
  // Counted before the claim, which the task's thread may notice at once.
  const bool running = Tag(seen) == kInTask;
  if (running) handed_running.fetch_add(1, std::memory_order_relaxed);
  if (!Claim(p, seen)) {
    if (running) handed_running.fetch_sub(1, std::memory_order_relaxed);
    // The state moved on first; the thread waits as a spare.
    std::lock_guard lock(spares_mu);
    spares.push_back(m);
    return;
  }
  StartMachine(m, &p);
}

bool Scheduler::Impl::Claim(Processor& p, uint64_t seen) {
  if (!p.state.compare_exchange_strong(seen, Advance(seen, kOwned), std::memory_order_acq_rel))
    return false;
  if (Tag(seen) == kReleased) released.fetch_sub(1, std::memory_order_relaxed);
  return true;
}

bool Scheduler::Impl::TakeReleased(Processor& p, uint64_t seen) {
  return Tag(seen) == kReleased && Claim(p, seen);
}

Processor* Scheduler::Impl::TakeAnyReleased() {
  if (released.load(std::memory_order_relaxed) == 0) return nullptr;
  for (auto& p : procs) {
    if (TakeReleased(*p, p->state.load(std::memory_order_acquire))) return p.get();
  }
  return nullptr;
}

Processor* Scheduler::Impl::TakeAnyReleasedAsSpare(Machine* m) {
  // Sequentially consistent against a releaser, which counts and releases
  // before it looks whether this spare sleeps.
  if (released.load(std::memory_order_seq_cst) == 0) return nullptr;
  bool any = false;
  for (auto& p : procs) any = any || Tag(p->state.load(std::memory_order_seq_cst)) == kReleased;
  if (!any) return nullptr;
  // Leaving the spares first: a spare that was handed out meanwhile has a
  // processor on the way and must not take a second.
  {
    std::lock_guard lock(spares_mu);
    auto it = std::find(spares.begin(), spares.end(), m);
    if (it == spares.end()) return nullptr;
    spares.erase(it);
  }
  if (Processor* p = TakeAnyReleased()) return p;
  std::lock_guard lock(spares_mu);
  spares.push_back(m);
  return nullptr;
}

void Scheduler::Impl::OnEnterBlocking() {
  Processor* p = scheduler_thread::proc;
  uint64_t task = scheduler_thread::task_state;
  if (p == nullptr || Tag(task) != kInTask) return;
  const uint64_t rel = Advance(task, kReleased);
  // Counted before it can be taken, so that a taker's count never runs
  // ahead of it.
  released.fetch_add(1, std::memory_order_seq_cst);
  if (!p->state.compare_exchange_strong(task, rel, std::memory_order_acq_rel)) {
    // The watcher handed it on already; the task stops running here.
    released.fetch_sub(1, std::memory_order_relaxed);
    handed_running.fetch_sub(1, std::memory_order_relaxed);
    scheduler_thread::proc = nullptr;
    return;
  }
  scheduler_thread::task_state = rel;
  // A spinning spare takes it without a wake-up; with none, a sleeping
  // one is woken now rather than leaving the processor's connections
  // waiting for the wait to end.
  if (spinning_spares.load(std::memory_order_seq_cst) == 0) WakeSpare();
  // The tasks queued behind this one would wait for the processor's next
  // owner, one wait after the other: idle processors take half meanwhile.
  if (p->queued.load(std::memory_order_relaxed) > 0) WakeStealer();
}

void Scheduler::Impl::OnLeaveBlocking() {
  Processor* p = scheduler_thread::proc;
  uint64_t rel = scheduler_thread::task_state;
  if (p == nullptr || Tag(rel) != kReleased) return;
  // Taken back when nobody took it meanwhile: a short wait then costs no
  // thread switch at all.
  const uint64_t mine = Advance(rel, kInTask);
  if (p->state.compare_exchange_strong(rel, mine, std::memory_order_acq_rel)) {
    released.fetch_sub(1, std::memory_order_relaxed);
    scheduler_thread::task_state = mine;
    return;
  }
  scheduler_thread::proc = nullptr;
  scheduler_thread::task_state = 0;
}

void Scheduler::Impl::WakeSpare() {
  {
    std::lock_guard lock(spares_mu);
    for (auto it = spares.rbegin(); it != spares.rend(); ++it) {
      Machine* m = *it;
      if (m->sleeping.load(std::memory_order_seq_cst)) {
        m->wake.release();
        return;
      }
    }
    // The spares that are not asleep are about to look for work.
    if (!spares.empty()) return;
  }
  SpawnSpare();
}

Machine* Scheduler::Impl::NewThread() {
  Machine* m = nullptr;
  {
    std::lock_guard lock(machines_mu);
    if (free_machines.empty()) {
      all_machines.push_back(std::make_unique<Machine>());
      m = all_machines.back().get();
    } else {
      m = free_machines.back();
      free_machines.pop_back();
    }
    ++machines;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::max<std::size_t>(stack_size, PTHREAD_STACK_MIN));
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  struct Start {
    Impl* impl;
    Machine* m;
  };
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
    std::lock_guard lock(machines_mu);
    free_machines.push_back(m);
    --machines;
    return nullptr;
  }
  return m;
}

Machine* Scheduler::Impl::TakeMachine() {
  if (stopping.load(std::memory_order_relaxed)) return nullptr;
  {
    std::lock_guard lock(spares_mu);
    if (!spares.empty()) {
      Machine* m = spares.back();
      spares.pop_back();
      return m;
    }
  }
  return NewThread();
}

void Scheduler::Impl::SpawnSpare() {
  if (stopping.load(std::memory_order_relaxed)) return;
  // Listed before it starts, so that it may take a released processor as
  // any spare does.
  std::lock_guard lock(spares_mu);
  if (Machine* m = NewThread()) spares.push_back(m);
}

void Scheduler::Impl::StartMachine(Machine* m, Processor* p) {
  // Sequentially consistent against the thread, which marks itself
  // sleeping before its last look at next.
  m->next.store(p, std::memory_order_seq_cst);
  if (m->sleeping.load(std::memory_order_seq_cst)) m->wake.release();
}

Processor* Scheduler::Impl::WaitForProcessor(Machine* m) {
  for (;;) {
    // A spare is most often wanted again within microseconds, by the next
    // task that waits; spinning spares take it without a wake-up.
    if (spinning_spares.fetch_add(1, std::memory_order_seq_cst) < kMaxSpinningSpares) {
      const auto until = std::chrono::steady_clock::now() + kSpareSpin;
      do {
        for (int i = 0; i < 64; ++i) {
          Processor* p = m->next.exchange(nullptr, std::memory_order_acquire);
          if (p == nullptr) p = TakeAnyReleasedAsSpare(m);
          if (p != nullptr) {
            spinning_spares.fetch_sub(1, std::memory_order_relaxed);
            return p;
          }
          CpuRelax();
        }
      } while (std::chrono::steady_clock::now() < until &&
               !stopping.load(std::memory_order_relaxed));
    }
    spinning_spares.fetch_sub(1, std::memory_order_relaxed);
    m->sleeping.store(true, std::memory_order_seq_cst);
    Processor* p = m->next.exchange(nullptr, std::memory_order_seq_cst);
    if (p == nullptr) p = TakeAnyReleasedAsSpare(m);
    const bool woken = p != nullptr || stopping.load(std::memory_order_relaxed) ||
                       m->wake.try_acquire_for(idle_time);
    m->sleeping.store(false, std::memory_order_relaxed);
    if (p == nullptr) p = m->next.exchange(nullptr, std::memory_order_acquire);
    if (p != nullptr) return p;
    if (woken && !stopping.load(std::memory_order_relaxed)) continue;
    // Retire (or stop), unless taken meanwhile: then its processor is on
    // the way.
    std::lock_guard lock(spares_mu);
    auto it = std::find(spares.begin(), spares.end(), m);
    if (it != spares.end()) {
      spares.erase(it);
      return nullptr;
    }
  }
}

void Scheduler::Impl::MachineMain(Machine* m) {
  MachineHooks hooks(*this);
  SetThreadBlockingHooks(&hooks);
  SetThreadParkHooks(&hooks);
  Processor* p = WaitForProcessor(m);
  while (p != nullptr) {
    if (RunProcessor(*p)) break;
    // The task came back without its processor: a released one is taken
    // at once, with no spare woken for it.
    p = TakeAnyReleased();
    if (p == nullptr) {
      std::lock_guard lock(spares_mu);
      spares.push_back(m);
    }
    // Uncounted only once the watcher can have it for its next hand-over,
    // so that it never starts a thread while this one is on its way.
    if (std::exchange(scheduler_thread::handed_on, false))
      handed_running.fetch_sub(1, std::memory_order_relaxed);
    if (p == nullptr) p = WaitForProcessor(m);
  }
  SetThreadParkHooks(nullptr);
  SetThreadBlockingHooks(nullptr);
  TaskFiber::DrainCache();
  std::lock_guard lock(machines_mu);
  free_machines.push_back(m);
  --machines;
  machines_exit.notify_all();
}

}  // namespace norq::runtime
