// Pool: the connections behind a DB, with Go's database/sql rules.
//
// At most MaxOpen connections exist (0: no bound), in use, idle or being
// opened; a caller that finds none free and the bound reached waits, first
// come first served, until one is handed back or its context ends. At most
// MaxIdle connections are kept idle (Go's default of 2; 0 or less keeps
// none). A connection older than the lifetime, or idle longer than the idle
// time, is closed instead of being handed out. A connection whose driver no
// longer reads as valid is closed when it comes back and is never reused;
// an idle one is checked again before it is handed out, so connections the
// server dropped while they sat idle are discarded.
//
// Thread-safety: safe for concurrent use from any number of threads. A
// PooledConn is used by the one thread that acquired it until it is
// released.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/context.h"
#include "base/duration.h"
#include "base/error.h"
#include "sql/driver.h"

namespace norq::sql {

struct PooledConn {
  using Clock = std::chrono::steady_clock;
  std::unique_ptr<driver::Conn> driver;
  Clock::time_point created;
  Clock::time_point returned;
  // Statements of pool-wide Stmts prepared on this connection, by Stmt id;
  // touched only by the connection's holder.
  std::map<uint64_t, std::unique_ptr<driver::Stmt>> stmts;
  // Ids of closed Stmts whose statements here wait to be closed by the next
  // holder; guarded by the pool's mutex.
  std::vector<uint64_t> pending_close;
};

// Go's sql.DBStats.
struct DBStats {
  int MaxOpenConnections = 0;
  int OpenConnections = 0;
  int InUse = 0;
  int Idle = 0;
  int64_t WaitCount = 0;
  base::Duration WaitDuration{};
  int64_t MaxIdleClosed = 0;
  int64_t MaxIdleTimeClosed = 0;
  int64_t MaxLifetimeClosed = 0;
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  explicit Pool(std::shared_ptr<driver::Connector> connector);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void SetMaxOpenConns(int n);
  void SetMaxIdleConns(int n);
  void SetConnMaxLifetime(base::Duration d);
  void SetConnMaxIdleTime(base::Duration d);

  // A connection for the caller alone: an idle one (unless always_new), a
  // new one while below the bound, or the next one handed back.
  base::Error Acquire(const base::Context& ctx, bool always_new, std::shared_ptr<PooledConn>* out);
  // Hands the connection back (or closes it when it broke or is not wanted).
  void Release(std::shared_ptr<PooledConn> pc);
  // Runs fn on a pooled connection, retrying on other connections while the
  // driver reports ErrBadConn (twice on any connection, then on a new one),
  // as Go's database/sql does.
  base::Error WithConn(const base::Context& ctx,
                       const std::function<base::Error(const std::shared_ptr<PooledConn>&)>& fn);
  // Marks the Stmt closed on every connection that prepared it.
  void CloseStmt(uint64_t id, const std::vector<std::weak_ptr<PooledConn>>& conns);
  // Closes the statements of closed Stmts that the holder's connection has.
  void ClosePendingStmts(PooledConn& pc);

  base::Error Close();
  DBStats Stats() const;
  std::string_view DriverName() const { return connector_->DriverName(); }

 private:
  struct Waiter;
  bool ExpiredLocked(const PooledConn& pc, PooledConn::Clock::time_point now);
  void CloseConns(std::vector<std::shared_ptr<PooledConn>> conns);
  base::Error Open(const base::Context& ctx, std::shared_ptr<PooledConn>* out);

  const std::shared_ptr<driver::Connector> connector_;
  mutable std::mutex mu_;
  std::deque<std::shared_ptr<PooledConn>> idle_;  // most recently returned last
  std::deque<std::shared_ptr<Waiter>> waiters_;
  int num_open_ = 0;  // in use, idle or being opened
  int max_open_ = 0;
  int max_idle_ = 2;
  base::Duration max_lifetime_{};
  base::Duration max_idle_time_{};
  bool closed_ = false;
  int64_t wait_count_ = 0;
  base::Duration wait_duration_{};
  int64_t max_idle_closed_ = 0;
  int64_t max_idle_time_closed_ = 0;
  int64_t max_lifetime_closed_ = 0;
};

}  // namespace norq::sql
