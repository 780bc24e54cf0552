/*
 * Runs one prepared statement on a bound or pooled connection, preparing it there when needed.
 * ExecContext and QueryContext go through Do, which picks the bound connection or borrows one from
 * the pool, calls PrepareOn, then runs the driver statement stored under id_ in the connection's
 * stmts. conns_ remembers where the statement was prepared, so that Close can pass the list to the
 * pool.
 */
#include "sql/stmt.h"

#include <atomic>

#include "sql/bound_conn.h"
#include "sql/errors.h"
#include "sql/pool.h"
#include "sql/row_sink.h"

namespace norq::sql {
namespace {
std::atomic<uint64_t> next_stmt_id{1};
const base::Error kStmtClosed = base::New("sql: statement is closed");
}  // namespace

Stmt::Stmt(std::shared_ptr<Pool> pool, std::string query, std::shared_ptr<BoundConn> bound,
           std::weak_ptr<void> owner, base::Error done_err)
    : pool_(std::move(pool)),
      query_(std::move(query)),
      id_(next_stmt_id++),
      bound_(std::move(bound)),
      owner_(std::move(owner)),
      done_err_(std::move(done_err)) {}

Stmt::~Stmt() { Close(); }

base::Error Stmt::PrepareOn(const base::Context& ctx, const std::shared_ptr<PooledConn>& pc) {
  // stmts is used without mu_, so the caller must have the connection to itself: through
  // bound_->mu when it is bound, or inside WithConn.
  if (pc->stmts.count(id_) != 0) return {};
  std::unique_ptr<driver::Stmt> ds;
  if (base::Error err = pc->driver->Prepare(ctx, query_, &ds)) return err;
  pc->stmts.emplace(id_, std::move(ds));
  std::lock_guard lk(mu_);
  // Connections the pool has closed since drop out, so the list follows the
  // pool's size rather than its history.
  std::erase_if(conns_, [](const std::weak_ptr<PooledConn>& w) { return w.expired(); });
  conns_.push_back(pc);
  return {};
}

base::Error Stmt::Do(const base::Context& ctx, const Run& run) {
  {
    // Only the flag is read under mu_. Holding the lock any longer would deadlock, because
    // PrepareOn takes it again.
    std::lock_guard lk(mu_);
    if (closed_) return kStmtClosed;
  }
  if (bound_) {
    std::lock_guard lk(bound_->mu);
    // A transaction that owns its connection clears pc when it ends. One on a dedicated connection
    // leaves pc set and only lets its owner token expire, so both are tested.
    if (!bound_->pc || owner_.expired()) return done_err_;
    if (base::Error err = PrepareOn(ctx, bound_->pc)) return err;
    return run(*bound_->pc->stmts.at(id_));
  }
  return pool_->WithConn(ctx, [&](const std::shared_ptr<PooledConn>& pc) -> base::Error {
    if (base::Error err = PrepareOn(ctx, pc)) return err;
    return run(*pc->stmts.at(id_));
  });
}

base::Error Stmt::ExecContext(const base::Context& ctx, const std::vector<Value>& args,
                              Result* out) {
  return Do(ctx, [&](driver::Stmt& ds) {
    driver::ExecResult r;
    base::Error err = ds.Exec(ctx, args, &r);
    if (!err && out != nullptr) *out = Result(r);
    return err;
  });
}

base::Error Stmt::QueryContext(const base::Context& ctx, const std::vector<Value>& args,
                               Rows* out) {
  return Do(ctx, [&](driver::Stmt& ds) {
    driver::ResultSet rs = ResultSetFor(ctx);
    base::Error err = ds.Query(ctx, args, &rs);
    if (!err) *out = Rows(std::move(rs));
    return err;
  });
}

Row Stmt::QueryRowContext(const base::Context& ctx, const std::vector<Value>& args) {
  // When the query fails this stays empty, and Row::Scan returns the error before it looks at the
  // rows.
  Rows rows;
  base::Error err = QueryContext(ctx, args, &rows);
  return Row(std::move(err), std::move(rows));
}

base::Error Stmt::Close() {
  // The list is taken out under mu_, and that lock is dropped before bound_->mu is taken. Do holds
  // bound_->mu while PrepareOn locks mu_, so nesting them the other way round here could deadlock.
  // closed_ makes a second call, such as the destructor's after an explicit Close, do nothing.
  std::vector<std::weak_ptr<PooledConn>> conns;
  {
    std::lock_guard lk(mu_);
    if (closed_) return {};
    closed_ = true;
    conns.swap(conns_);
  }
  if (bound_) {
    std::lock_guard lk(bound_->mu);
    if (bound_->pc) {
      auto it = bound_->pc->stmts.find(id_);
      // The entry is gone when the transaction has already finished, since its end closes and
      // erases the statements it made.
      if (it != bound_->pc->stmts.end()) {
        base::Error err = it->second->Close();
        bound_->pc->stmts.erase(it);
        return err;
      }
    }
    return {};
  }
  pool_->CloseStmt(id_, conns);
  return {};
}

}  // namespace norq::sql
