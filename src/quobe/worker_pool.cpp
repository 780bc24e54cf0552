#include "quobe/worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>

namespace norq::quobe {

WorkerPool::WorkerPool(std::size_t max_threads, std::chrono::milliseconds idle_time,
                       std::size_t stack_size)
    : max_threads_(std::max<std::size_t>(max_threads, 1)),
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
  work_cv_.notify_all();
  exit_cv_.wait(lock, [this] { return threads_ == 0; });
}

void WorkerPool::Submit(std::function<void()> task) {
  std::unique_lock lock(mu_);
  tasks_.push_back(std::move(task));
  if (idle_ >= tasks_.size()) {
    work_cv_.notify_one();
  } else if (threads_ < max_threads_) {
    Spawn();
  }
}

// Called with mu_ held.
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

void WorkerPool::WorkerLoop() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (tasks_.empty()) {
      if (stopping_) break;
      ++idle_;
      bool woke =
          work_cv_.wait_for(lock, idle_time_, [this] { return !tasks_.empty() || stopping_; });
      --idle_;
      if (!woke) break;
      continue;
    }
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
  --threads_;
  exit_cv_.notify_all();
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
