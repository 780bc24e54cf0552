#include "redis/pool.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include "redis/errors.h"
#include "runtime/park.h"

namespace norq::redis {
namespace {

// How often a waiter without a descriptor of its own (the process is out
// of them) looks again for a connection.
constexpr std::chrono::milliseconds kRecheck{10};

}  // namespace

// One caller of Get waiting for a connection. The eventfd is made on its
// first wait and closed when Get returns, by then out of the queue.
struct Pool::Waiter {
  Waiter() = default;
  ~Waiter() {
    if (fd >= 0) ::close(fd);
  }
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  int fd = -1;
  bool made = false;
  bool woken = false;  // taken off the queue and signalled; under mu_
};

Pool::Pool(int size, base::Duration wait, base::Duration max_idle, Dialer dial)
    : size_(size < 1 ? 1 : size), wait_(wait), max_idle_(max_idle), dial_(std::move(dial)) {}

Pool::~Pool() { Close(); }

base::Error Pool::Get(Deadline deadline, std::unique_ptr<Conn>* out) {
  const Deadline wait_until = Bound(deadline, wait_);
  std::vector<std::unique_ptr<Conn>> stale;
  uint64_t generation = 0;
  {
    Waiter waiter;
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
      if (Clock::now() >= wait_until) return ErrPoolTimeout;
      if (!waiter.made) {
        waiter.made = true;
        lock.unlock();
        waiter.fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        lock.lock();
        continue;  // a connection may have come back meanwhile
      }
      Park(lock, waiter, wait_until);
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
    WakeOne();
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
    WakeOne();
    lock.unlock();
    return;  // conn closes as it goes out of scope
  }
  idle_.push_back(std::move(conn));
  WakeOne();
}

void Pool::Reset() {
  std::deque<std::unique_ptr<Conn>> drop;
  std::lock_guard<std::mutex> lock(mu_);
  ++generation_;
  open_ -= static_cast<int>(idle_.size());
  drop.swap(idle_);
  WakeAll();
}

void Pool::Close() {
  std::deque<std::unique_ptr<Conn>> drop;
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
  open_ -= static_cast<int>(idle_.size());
  drop.swap(idle_);
  WakeAll();
}

void Pool::Park(std::unique_lock<std::mutex>& lock, Waiter& w, Deadline until) {
  w.woken = false;
  waiters_.push_back(&w);
  lock.unlock();
  if (w.fd < 0 || runtime::WaitFd(w.fd, false, until) < 0)
    runtime::SleepUntil(std::min<Deadline>(until, Clock::now() + kRecheck));
  lock.lock();
  if (w.woken) {
    uint64_t count;
    if (w.fd >= 0) (void)!::read(w.fd, &count, sizeof count);
    return;
  }
  waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &w));
}

void Pool::WakeOne() {
  if (waiters_.empty()) return;
  Waiter* w = waiters_.front();
  waiters_.pop_front();
  w->woken = true;
  const uint64_t one = 1;
  if (w->fd >= 0) (void)!::write(w->fd, &one, sizeof one);
}

void Pool::WakeAll() {
  while (!waiters_.empty()) WakeOne();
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
