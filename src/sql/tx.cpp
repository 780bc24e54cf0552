/*
 * Runs statements inside a transaction on one bound connection and ends that transaction once.
 * Calls work under bound_->mu and look at done_ before they touch the connection. Commit,
 * Rollback, the destructor and the discovery that ctx_ has ended meet in FinishLocked, which sets
 * done_, ends the transaction on the driver, closes the statements made meanwhile and, if the
 * connection is owned, releases it.
 */
#include "sql/tx.h"

#include "sql/bound_conn.h"
#include "sql/errors.h"
#include "sql/row_sink.h"

namespace norq::sql {
namespace {
// How long the rollback of a transaction whose context ended may take.
constexpr base::Duration kRollbackTimeout = std::chrono::seconds(10);
}  // namespace

Tx::Tx(base::Context ctx, std::shared_ptr<BoundConn> bound, bool owns_conn)
    : ctx_(std::move(ctx)), bound_(std::move(bound)), owns_conn_(owns_conn) {
  std::lock_guard lk(bound_->mu);
  // Records the ids already on the connection, so that FinishLocked can tell which statements came
  // later. With 3 here, and 3 and 8 at the end, only 8 is closed.
  for (const auto& [id, s] : bound_->pc->stmts) stmts_before_.insert(id);
}

Tx::~Tx() {
  std::lock_guard lk(bound_->mu);
  // A destructor has no way to return the rollback's error, so it is dropped.
  if (!done_) FinishLocked(false);
}

base::Error Tx::FinishLocked(bool commit) {
  done_ = true;
  // Statements hold this token weakly. Once it is gone their calls give ErrTxDone, even when the
  // connection stays open with its Conn.
  alive_.reset();
  if (!bound_->pc) return ErrTxDone;
  auto& pc = *bound_->pc;
  base::Error err;
  if (commit) {
    err = pc.driver->Commit(ctx_);
  } else {
    // ctx_ may already have ended, so the rollback runs under a context freed from that
    // cancellation and with a time limit of its own.
    auto [ctx, cancel] = base::WithTimeout(base::WithoutCancel(ctx_), kRollbackTimeout);
    err = pc.driver->Rollback(ctx);
    cancel();
  }
  for (auto it = pc.stmts.begin(); it != pc.stmts.end();) {
    if (stmts_before_.count(it->first) == 0) {
      it->second->Close();
      it = pc.stmts.erase(it);
    } else {
      ++it;
    }
  }
  if (owns_conn_) {
    // This comes last because pc refers to the connection given away here. The null set next tells
    // bound statements that it is gone.
    bound_->pool->Release(std::move(bound_->pc));
    bound_->pc = nullptr;
  }
  return err;
}

base::Error Tx::CheckLocked() {
  if (done_) return ErrTxDone;
  if (ctx_.IsDone()) {
    FinishLocked(false);
    return ErrTxDone;
  }
  return {};
}

base::Error Tx::Commit() {
  std::lock_guard lk(bound_->mu);
  if (done_) return ErrTxDone;
  // An ended context turns the commit into a rollback. The caller gets the context's error, not
  // the rollback's result.
  if (ctx_.IsDone()) {
    FinishLocked(false);
    return ctx_.Err();
  }
  // done_ is set before the driver is called, so even a failed commit finishes the transaction and
  // a later Rollback gives ErrTxDone.
  return FinishLocked(true);
}

base::Error Tx::Rollback() {
  std::lock_guard lk(bound_->mu);
  if (done_) return ErrTxDone;
  return FinishLocked(false);
}

base::Error Tx::ExecContext(const base::Context& ctx, std::string_view query,
                            const std::vector<Value>& args, Result* out) {
  std::lock_guard lk(bound_->mu);
  if (base::Error err = CheckLocked()) return err;
  driver::ExecResult r;
  base::Error err = bound_->pc->driver->Exec(ctx, query, args, &r);
  if (!err && out != nullptr) *out = Result(r);
  return err;
}

base::Error Tx::QueryContext(const base::Context& ctx, std::string_view query,
                             const std::vector<Value>& args, Rows* out) {
  std::lock_guard lk(bound_->mu);
  if (base::Error err = CheckLocked()) return err;
  driver::ResultSet rs = ResultSetFor(ctx);
  base::Error err = bound_->pc->driver->Query(ctx, query, args, &rs);
  if (!err) *out = Rows(std::move(rs));
  return err;
}

Row Tx::QueryRowContext(const base::Context& ctx, std::string_view query,
                        const std::vector<Value>& args) {
  Rows rows;
  base::Error err = QueryContext(ctx, query, args, &rows);
  return Row(std::move(err), std::move(rows));
}

base::Error Tx::PrepareContext(const base::Context& ctx, std::string_view query,
                               std::shared_ptr<Stmt>* out) {
  std::lock_guard lk(bound_->mu);
  if (base::Error err = CheckLocked()) return err;
  auto stmt = std::make_shared<Stmt>(bound_->pool, std::string(query), bound_, alive_, ErrTxDone);
  if (base::Error err = stmt->PrepareOn(ctx, bound_->pc)) return err;
  *out = std::move(stmt);
  return {};
}

base::Error Tx::StmtContext(const base::Context& ctx, const Stmt& stmt,
                            std::shared_ptr<Stmt>* out) {
  // Only the query text is taken from stmt, so it does not matter which connection stmt was
  // prepared on or whether it is closed.
  return PrepareContext(ctx, stmt.Query(), out);
}

}  // namespace norq::sql
