/*
 * Lends database connections, reusing idle ones and queueing callers once the open limit is
 * reached. WithConn borrows through Acquire, runs the callback and returns the connection through
 * Release, which passes it to the first waiter, keeps it idle or closes it. mu_ guards the queues,
 * limits and counters, and is dropped before connecting or closing connections. num_open_ counts
 * slots, not just finished connections: a slot is taken before Open connects, and whoever discards
 * a connection gives it back.
 */
#include "sql/pool.h"

#include <algorithm>

#include "runtime/blocking_region.h"
#include "sql/errors.h"

namespace norq::sql {

// Shared by the waiting caller and the queue. Whoever sets granted or err also removes the waiter
// from waiters_ under the same lock, so one that has neither is still queued.
struct Pool::Waiter {
  std::condition_variable cv;
  std::shared_ptr<PooledConn> pc;  // a connection handed over
  bool granted = false;            // pc, or leave to open a new one (counted in num_open_)
  bool cancelled = false;
  base::Error err;  // the pool closed
};

Pool::Pool(std::shared_ptr<driver::Connector> connector) : connector_(std::move(connector)) {}

Pool::~Pool() { Close(); }

void Pool::SetMaxOpenConns(int n) {
  std::lock_guard lk(mu_);
  max_open_ = n < 0 ? 0 : n;
  if (max_open_ > 0 && max_idle_ > max_open_) max_idle_ = max_open_;
  // The slot is counted on the waiter's behalf before it wakes; otherwise another caller could
  // take it in between.
  while (!waiters_.empty() && (max_open_ == 0 || num_open_ < max_open_)) {
    auto w = waiters_.front();
    waiters_.pop_front();
    w->granted = true;
    ++num_open_;
    w->cv.notify_one();
  }
}

void Pool::SetMaxIdleConns(int n) {
  std::vector<std::shared_ptr<PooledConn>> drop;
  {
    std::lock_guard lk(mu_);
    max_idle_ = n < 0 ? 0 : n;
    if (max_open_ > 0 && max_idle_ > max_open_) max_idle_ = max_open_;
    while (static_cast<int>(idle_.size()) > max_idle_) {
      // The front has been idle the longest, as Release appends at the back.
      drop.push_back(idle_.front());
      idle_.pop_front();
      --num_open_;
      ++max_idle_closed_;
    }
  }
  CloseConns(std::move(drop));
}

void Pool::SetConnMaxLifetime(base::Duration d) {
  std::lock_guard lk(mu_);
  max_lifetime_ = d;
}

void Pool::SetConnMaxIdleTime(base::Duration d) {
  std::lock_guard lk(mu_);
  max_idle_time_ = d;
}

// Call with mu_ held. Each true result is counted, so the caller must then drop the connection.
// Lifetime is tested first, and a limit of zero switches its test off.
bool Pool::ExpiredLocked(const PooledConn& pc, PooledConn::Clock::time_point now) {
  if (max_lifetime_ > base::Duration() && base::Duration(now - pc.created) >= max_lifetime_) {
    ++max_lifetime_closed_;
    return true;
  }
  if (max_idle_time_ > base::Duration() && base::Duration(now - pc.returned) >= max_idle_time_) {
    ++max_idle_time_closed_;
    return true;
  }
  return false;
}

// Call without mu_: dropping the last reference closes the connection, which may block.
void Pool::CloseConns(std::vector<std::shared_ptr<PooledConn>> conns) {
  if (conns.empty()) return;
  runtime::BlockingRegion region;
  conns.clear();
}

// The caller must already have counted a slot in num_open_; on failure it is given up here.
base::Error Pool::Open(const base::Context& ctx, std::shared_ptr<PooledConn>* out) {
  std::unique_ptr<driver::Conn> conn;
  base::Error err = connector_->Connect(ctx, &conn);
  if (err) {
    std::lock_guard lk(mu_);
    --num_open_;
    // The slot this caller held is free again: the first waiter may open.
    if (!waiters_.empty() && (max_open_ == 0 || num_open_ < max_open_)) {
      auto w = waiters_.front();
      waiters_.pop_front();
      w->granted = true;
      ++num_open_;
      w->cv.notify_one();
    }
    return err;
  }
  auto pc = std::make_shared<PooledConn>();
  pc->driver = std::move(conn);
  pc->created = pc->returned = PooledConn::Clock::now();
  *out = std::move(pc);
  return {};
}

base::Error Pool::Acquire(const base::Context& ctx, bool always_new,
                          std::shared_ptr<PooledConn>* out) {
  for (;;) {
    if (ctx.IsDone()) return ctx.Err();
    std::vector<std::shared_ptr<PooledConn>> to_close;
    std::unique_lock lk(mu_);
    if (closed_) return ErrDBClosed;
    auto now = PooledConn::Clock::now();
    std::shared_ptr<PooledConn> candidate;
    // Takes the most recently returned connection first and removes expired ones met on the way.
    while (!always_new && !idle_.empty()) {
      auto pc = std::move(idle_.back());
      idle_.pop_back();
      if (ExpiredLocked(*pc, now)) {
        --num_open_;
        to_close.push_back(std::move(pc));
        continue;
      }
      candidate = std::move(pc);
      break;
    }
    if (candidate) {
      lk.unlock();
      CloseConns(std::move(to_close));
      if (candidate->driver->IsValid()) {
        *out = std::move(candidate);
        return {};
      }
      {
        std::lock_guard relock(mu_);
        --num_open_;
      }
      std::vector<std::shared_ptr<PooledConn>> invalid;
      invalid.push_back(std::move(candidate));
      CloseConns(std::move(invalid));
      continue;
    }
    if (max_open_ == 0 || num_open_ < max_open_) {
      ++num_open_;
      lk.unlock();
      CloseConns(std::move(to_close));
      return Open(ctx, out);
    }

    auto w = std::make_shared<Waiter>();
    // Queued before the lock is dropped, so a Release that comes before the wait finds the waiter;
    // the grant stays in its flags and the wait returns at once.
    waiters_.push_back(w);
    ++wait_count_;
    lk.unlock();
    CloseConns(std::move(to_close));
    // The callback takes mu_ itself, so mu_ is free both here and at Stop. It keeps its own
    // reference to the waiter.
    base::DoneRegistration reg = ctx.OnDone([this, w] {
      std::lock_guard g(mu_);
      w->cancelled = true;
      w->cv.notify_one();
    });
    auto start = PooledConn::Clock::now();
    {
      runtime::BlockingRegion region;
      lk.lock();
      w->cv.wait(lk, [&] { return w->granted || w->cancelled || w->err; });
    }
    wait_duration_ = wait_duration_ + base::Duration(PooledConn::Clock::now() - start);
    // A grant wins over cancellation, because a slot or connection is already assigned and must be
    // used or passed on below.
    if (!w->granted && !w->err) {
      waiters_.erase(std::find(waiters_.begin(), waiters_.end(), w));
      lk.unlock();
      reg.Stop();
      return ctx.Err();
    }
    lk.unlock();
    reg.Stop();
    if (w->err) return w->err;
    if (w->pc == nullptr) {
      if (!ctx.IsDone()) return Open(ctx, out);
      {
        std::lock_guard g(mu_);
        --num_open_;
      }
      // With no connection to return, Release just sweeps the idle list and offers the freed slot
      // to the next waiter.
      Release(nullptr);
      return ctx.Err();
    }
    if (ctx.IsDone()) {
      Release(std::move(w->pc));
      return ctx.Err();
    }
    if (w->pc->driver->IsValid()) {
      *out = std::move(w->pc);
      return {};
    }
    {
      std::lock_guard g(mu_);
      --num_open_;
    }
    CloseConns({std::move(w->pc)});
  }
}

void Pool::Release(std::shared_ptr<PooledConn> pc) {
  bool valid = false;
  if (pc) {
    // Runs before mu_ is taken, since ClosePendingStmts locks it too and std::mutex is not
    // recursive.
    ClosePendingStmts(*pc);
    valid = pc->driver->IsValid();
  }
  std::vector<std::shared_ptr<PooledConn>> to_close;
  {
    std::lock_guard lk(mu_);
    auto now = PooledConn::Clock::now();
    if (pc) {
      pc->returned = now;
      if (closed_ || !valid || ExpiredLocked(*pc, now)) {
        --num_open_;
        to_close.push_back(std::move(pc));
      } else if (!waiters_.empty()) {
        auto w = waiters_.front();
        waiters_.pop_front();
        // num_open_ stays as it is: the connection moves from one borrower to the next.
        w->pc = std::move(pc);
        w->granted = true;
        w->cv.notify_one();
      } else if (static_cast<int>(idle_.size()) < max_idle_) {
        idle_.push_back(std::move(pc));
      } else {
        --num_open_;
        ++max_idle_closed_;
        to_close.push_back(std::move(pc));
      }
    }
    // Idle connections past their time are closed as the pool is used, in
    // place of Go's background cleaner.
    for (auto it = idle_.begin(); it != idle_.end();) {
      if (ExpiredLocked(**it, now)) {
        --num_open_;
        to_close.push_back(std::move(*it));
        it = idle_.erase(it);
      } else {
        ++it;
      }
    }
    // Closing above may have freed slots; for each one a waiter is let through to open its own
    // connection.
    while (!closed_ && !waiters_.empty() && (max_open_ == 0 || num_open_ < max_open_)) {
      auto w = waiters_.front();
      waiters_.pop_front();
      w->granted = true;
      ++num_open_;
      w->cv.notify_one();
    }
  }
  CloseConns(std::move(to_close));
}

base::Error Pool::WithConn(
    const base::Context& ctx,
    const std::function<base::Error(const std::shared_ptr<PooledConn>&)>& fn) {
  base::Error err;
  // fn can run up to three times, so it should report ErrBadConn only where repeating the work is
  // acceptable. The last attempt passes over idle connections.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::shared_ptr<PooledConn> pc;
    err = Acquire(ctx, attempt == 2, &pc);
    if (err) {
      if (base::Is(err, ErrBadConn)) continue;
      return err;
    }
    // Statements may have been closed while the connection sat idle, leaving their ids in
    // pending_close.
    ClosePendingStmts(*pc);
    err = fn(pc);
    Release(std::move(pc));
    if (!base::Is(err, ErrBadConn)) return err;
  }
  return err;
}

// Only queues the id: the connection may be in another caller's hands, and its holder closes the
// statement later through ClosePendingStmts. Connections already gone fail lock() and are skipped.
void Pool::CloseStmt(uint64_t id, const std::vector<std::weak_ptr<PooledConn>>& conns) {
  std::lock_guard lk(mu_);
  for (const auto& weak : conns) {
    if (auto pc = weak.lock()) pc->pending_close.push_back(id);
  }
}

void Pool::ClosePendingStmts(PooledConn& pc) {
  std::vector<uint64_t> ids;
  {
    std::lock_guard lk(mu_);
    // Swapping empties the list under the lock, so closing can go on without it. stmts is used
    // unlocked, so the caller must hold the connection.
    ids.swap(pc.pending_close);
  }
  for (uint64_t id : ids) {
    auto it = pc.stmts.find(id);
    if (it == pc.stmts.end()) continue;
    it->second->Close();
    pc.stmts.erase(it);
  }
}

base::Error Pool::Close() {
  std::vector<std::shared_ptr<PooledConn>> to_close;
  {
    std::lock_guard lk(mu_);
    if (closed_) return {};
    closed_ = true;
    // Borrowed connections stay counted; Release closes them when it sees closed_.
    num_open_ -= static_cast<int>(idle_.size());
    to_close.assign(idle_.begin(), idle_.end());
    idle_.clear();
    for (auto& w : waiters_) {
      w->err = ErrDBClosed;
      w->cv.notify_one();
    }
    waiters_.clear();
  }
  CloseConns(std::move(to_close));
  return {};
}

DBStats Pool::Stats() const {
  std::lock_guard lk(mu_);
  DBStats s;
  s.MaxOpenConnections = max_open_;
  s.OpenConnections = num_open_;
  s.Idle = static_cast<int>(idle_.size());
  // Includes slots whose connection is still being opened: 5 open with 2 idle gives 3 in use.
  s.InUse = num_open_ - s.Idle;
  s.WaitCount = wait_count_;
  s.WaitDuration = wait_duration_;
  s.MaxIdleClosed = max_idle_closed_;
  s.MaxIdleTimeClosed = max_idle_time_closed_;
  s.MaxLifetimeClosed = max_lifetime_closed_;
  return s;
}

}  // namespace norq::sql
