#include "quobe/worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>

namespace norq::quobe {

namespace {

// Tells the core that this is a spin-wait loop.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

std::size_t Cpus() { return std::max(1u, std::thread::hardware_concurrency()); }

// More threads than this on the queue cost more in contention and wake-ups
// than they add, for handlers that do not block.
std::size_t CoreThreads() { return std::max<std::size_t>(2, Cpus() / 4); }

}  // namespace

WorkerPool::WorkerPool(std::size_t max_threads, std::chrono::milliseconds idle_time,
                       std::size_t stack_size)
    : max_threads_(std::max<std::size_t>(max_threads, 1)),
      core_threads_(std::min(max_threads_, CoreThreads())),
      max_spinning_(CoreThreads()),
      idle_time_(idle_time),
      stack_size_(stack_size) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(timer_mu_);
    timer_stopping_ = true;
  }
  timer_cv_.notify_all();
  if (timer_.joinable()) timer_.join();

  std::unique_lock lock(mu_);
  stopping_ = true;
  stopping_flag_ = true;
  work_cv_.notify_all();
  watch_cv_.notify_all();
  // The watcher keeps adding threads while tasks wait, so queued tasks
  // still all run; it ends once the queue is empty.
  exit_cv_.wait(lock, [this] { return threads_ == 0 && tasks_.empty(); });
  lock.unlock();
  if (watcher_.joinable()) watcher_.join();
}

void WorkerPool::Submit(std::function<void()> task) {
  std::unique_lock lock(mu_);
  tasks_.push_back(Queued{std::move(task), std::chrono::steady_clock::now()});
  StartTakersLocked();
}

void WorkerPool::SubmitAll(std::vector<std::function<void()>>& tasks) {
  if (tasks.empty()) return;
  std::unique_lock lock(mu_);
  const auto now = std::chrono::steady_clock::now();
  for (auto& task : tasks) tasks_.push_back(Queued{std::move(task), now});
  tasks.clear();
  StartTakersLocked();
}

void WorkerPool::StartTakersLocked() {
  queued_.store(tasks_.size(), std::memory_order_relaxed);
  // Spinning threads and woken sleepers that have not yet taken a task
  // are on their way; the rest of the queue needs sleepers woken, then new
  // threads up to the core, then the watcher.
  std::size_t coming = spinning_ + waking_;
  std::size_t need = tasks_.size() > coming ? tasks_.size() - coming : 0;
  std::size_t sleepers = idle_ > coming ? idle_ - coming : 0;
  for (; need > 0 && sleepers > 0; --need, --sleepers) {
    ++waking_;
    work_cv_.notify_one();
  }
  for (; need > 0 && threads_ < max_threads_ &&
         threads_ - blocking_.load(std::memory_order_relaxed) < core_threads_;
       --need) {
    std::size_t before = threads_;
    Spawn();
    if (threads_ == before) break;
  }
  if (need > 0 && threads_ < max_threads_ && !watching_) {
    watching_ = true;
    if (watcher_.joinable()) {
      watch_cv_.notify_one();
    } else {
      watcher_ = std::thread([this] { WatchLoop(); });
    }
  }
}

void WorkerPool::Spawn() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::max<std::size_t>(stack_size_, PTHREAD_STACK_MIN));
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t tid;
  int rc = pthread_create(
      &tid, &attr,
      [](void* self) -> void* {
        static_cast<WorkerPool*>(self)->WorkerLoop();
        return nullptr;
      },
      this);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // Without a new thread the task waits for a busy one; with none at all
    // nothing would ever run it.
    if (threads_ == 0) throw std::system_error(rc, std::generic_category(), "worker thread");
    return;
  }
  ++threads_;
}

bool WorkerPool::Spin() {
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  do {
    for (int i = 0; i < 64; ++i) {
      if (queued_.load(std::memory_order_relaxed) > 0 ||
          stopping_flag_.load(std::memory_order_relaxed))
        return true;
      CpuRelax();
    }
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

void WorkerPool::WorkerLoop() {
  std::unique_lock lock(mu_);
  running_.emplace_front();
  const auto me = running_.begin();
  ThreadHooks hooks(*this, *me);
  base::SetThreadBlockingHooks(&hooks);
  for (;;) {
    if (tasks_.empty()) {
      if (stopping_) break;
      ++idle_;
      if (spinning_ < max_spinning_) {
        // Submit counts on a spinning thread to look at the queue again
        // under the lock before it sleeps, which the loop does.
        ++spinning_;
        lock.unlock();
        Spin();
        lock.lock();
        --spinning_;
        if (!tasks_.empty() || stopping_) {
          --idle_;
          continue;
        }
      }
      bool woke =
          work_cv_.wait_for(lock, idle_time_, [this] { return !tasks_.empty() || stopping_; });
      --idle_;
      if (waking_ > 0) --waking_;
      if (!woke) break;
      continue;
    }
    std::function<void()> task = std::move(tasks_.front().task);
    tasks_.pop_front();
    queued_.store(tasks_.size(), std::memory_order_relaxed);
    me->since = std::chrono::steady_clock::now();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    me->since.reset();
  }
  base::SetThreadBlockingHooks(nullptr);
  running_.erase(me);
  --threads_;
  exit_cv_.notify_all();
}

void WorkerPool::WatchLoop() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (tasks_.empty() || threads_ >= max_threads_) {
      watching_ = false;
      if (stopping_ && tasks_.empty()) return;
      watch_cv_.wait(lock, [this] { return watching_ || (stopping_ && tasks_.empty()); });
      if (!watching_) return;
      continue;
    }
    watch_cv_.wait_for(lock, kStallTime);
    const auto stalled_since = std::chrono::steady_clock::now() - kStallTime;
    if (tasks_.empty() || tasks_.front().since > stalled_since) continue;
    // Threads whose task has run for the stall time count as blocked; the
    // others, with the idle ones, must make up a core again.
    std::size_t blocked = 0;
    for (const Running& r : running_) {
      if (r.blocking.load(std::memory_order_relaxed) || (r.since && *r.since <= stalled_since))
        ++blocked;
    }
    std::size_t want = std::min(tasks_.size(), core_threads_);
    std::size_t have = threads_ - blocked;
    while (have < want && threads_ < max_threads_) {
      std::size_t before = threads_;
      Spawn();
      if (threads_ == before) break;
      ++have;
    }
  }
}

void WorkerPool::ThreadHooks::EnterBlocking() {
  me_.blocking.store(true, std::memory_order_relaxed);
  pool_.blocking_.fetch_add(1, std::memory_order_relaxed);
  if (pool_.queued_.load(std::memory_order_relaxed) == 0) return;
  std::lock_guard lock(pool_.mu_);
  pool_.StartTakersLocked();
}

void WorkerPool::ThreadHooks::LeaveBlocking() {
  pool_.blocking_.fetch_sub(1, std::memory_order_relaxed);
  me_.blocking.store(false, std::memory_order_relaxed);
}

void WorkerPool::RunAfter(std::chrono::nanoseconds delay, std::function<void()> task) {
  auto due = std::chrono::steady_clock::now() +
             std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay);
  {
    std::lock_guard lock(timer_mu_);
    delayed_.push(Delayed{due, delayed_seq_++, std::move(task)});
    if (!timer_.joinable()) timer_ = std::thread([this] { TimerLoop(); });
  }
  timer_cv_.notify_all();
}

void WorkerPool::TimerLoop() {
  std::unique_lock lock(timer_mu_);
  while (!timer_stopping_) {
    if (delayed_.empty()) {
      timer_cv_.wait(lock);
      continue;
    }
    auto due = delayed_.top().due;
    if (std::chrono::steady_clock::now() < due) {
      timer_cv_.wait_until(lock, due);
      continue;
    }
    auto task = std::move(const_cast<Delayed&>(delayed_.top()).task);
    delayed_.pop();
    lock.unlock();
    Submit(std::move(task));
    lock.lock();
  }
}

std::size_t WorkerPool::Threads() const {
  std::lock_guard lock(mu_);
  return threads_;
}

std::size_t WorkerPool::IdleThreads() const {
  std::lock_guard lock(mu_);
  return idle_;
}

}  // namespace norq::quobe
