#include "redis/pool.h"

#include "redis/errors.h"

namespace norq::redis {

Pool::Pool(int size, base::Duration wait, base::Duration max_idle, Dialer dial)
    : size_(size < 1 ? 1 : size), wait_(wait), max_idle_(max_idle), dial_(std::move(dial)) {}

Pool::~Pool() { Close(); }

base::Error Pool::Get(Deadline deadline, std::unique_ptr<Conn>* out) {
  const Deadline wait_until = Bound(deadline, wait_);
  std::vector<std::unique_ptr<Conn>> stale;
  uint64_t generation = 0;
  {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      if (closed_) return ErrClosed;
      while (!idle_.empty()) {
        std::unique_ptr<Conn> c = std::move(idle_.back());
        idle_.pop_back();
        if (max_idle_.Nanoseconds() > 0 && Clock::now() - c->LastUsed() > max_idle_.Chrono()) {
          --open_;
          stale.push_back(std::move(c));
          continue;
        }
        *out = std::move(c);
        return base::Error();
      }
      if (open_ < size_) break;
      if (wait_until == kNoDeadline) {
        cv_.wait(lock);
      } else if (cv_.wait_until(lock, wait_until) == std::cv_status::timeout && idle_.empty() &&
                 open_ >= size_) {
        return ErrPoolTimeout;
      }
    }
    ++open_;
    generation = generation_;
  }
  stale.clear();  // closes them outside the lock
  std::unique_ptr<Conn> conn;
  base::Error err = dial_(deadline, &conn);
  if (err) {
    std::lock_guard<std::mutex> lock(mu_);
    --open_;
    cv_.notify_one();
    return err;
  }
  conn->SetGeneration(generation);
  *out = std::move(conn);
  return base::Error();
}

void Pool::Put(std::unique_ptr<Conn> conn) {
  if (!conn) return;
  std::unique_lock<std::mutex> lock(mu_);
  if (closed_ || conn->Broken() || conn->Generation() != generation_) {
    --open_;
    cv_.notify_one();
    lock.unlock();
    return;  // conn closes as it goes out of scope
  }
  idle_.push_back(std::move(conn));
  cv_.notify_one();
}

void Pool::Reset() {
  std::deque<std::unique_ptr<Conn>> drop;
  std::lock_guard<std::mutex> lock(mu_);
  ++generation_;
  open_ -= static_cast<int>(idle_.size());
  drop.swap(idle_);
  cv_.notify_all();
}

void Pool::Close() {
  std::deque<std::unique_ptr<Conn>> drop;
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
  open_ -= static_cast<int>(idle_.size());
  drop.swap(idle_);
  cv_.notify_all();
}

int Pool::Open() const {
  std::lock_guard<std::mutex> lock(mu_);
  return open_;
}

int Pool::Idle() const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int>(idle_.size());
}

}  // namespace norq::redis
