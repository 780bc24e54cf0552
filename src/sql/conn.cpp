/*
 * Runs calls on one held connection, each under the mutex of the shared BoundConn and after a
 * check that its pc is still there. Close nulls pc, which is how later calls come to give
 * ErrConnDone. Statements and transactions made here share the same BoundConn, and so its lock and
 * its end.
 */
#include "sql/conn.h"

#include "sql/bound_conn.h"
#include "sql/errors.h"
#include "sql/row_sink.h"

namespace norq::sql {

// Notes the statements already prepared on the pooled connection, so that Close can tell them from
// those added while this Conn held it.
Conn::Conn(std::shared_ptr<BoundConn> bound) : bound_(std::move(bound)) {
  std::lock_guard lk(bound_->mu);
  for (const auto& [id, s] : bound_->pc->stmts) stmts_before_.insert(id);
}

Conn::~Conn() { Close(); }

base::Error Conn::Close() {
  std::lock_guard lk(bound_->mu);
  if (!bound_->pc) return ErrConnDone;
  alive_.reset();
  auto& pc = *bound_->pc;
  for (auto it = pc.stmts.begin(); it != pc.stmts.end();) {
    // With ids 3 and 4 noted at the start and 7 added since, only 7 is closed; this must happen
    // before Release, while the connection is still held.
    if (stmts_before_.count(it->first) == 0) {
      it->second->Close();
      it = pc.stmts.erase(it);
    } else {
      ++it;
    }
  }
  bound_->pool->Release(std::move(bound_->pc));
  // std::move alone does not promise an empty pointer, and the other calls rely on null here.
  bound_->pc = nullptr;
  return {};
}

base::Error Conn::PingContext(const base::Context& ctx) {
  std::lock_guard lk(bound_->mu);
  if (!bound_->pc) return ErrConnDone;
  return bound_->pc->driver->Ping(ctx);
}

base::Error Conn::ExecContext(const base::Context& ctx, std::string_view query,
                              const std::vector<Value>& args, Result* out) {
  std::lock_guard lk(bound_->mu);
  if (!bound_->pc) return ErrConnDone;
  driver::ExecResult r;
  base::Error err = bound_->pc->driver->Exec(ctx, query, args, &r);
  if (!err && out != nullptr) *out = Result(r);
  return err;
}

base::Error Conn::QueryContext(const base::Context& ctx, std::string_view query,
                               const std::vector<Value>& args, Rows* out) {
  std::lock_guard lk(bound_->mu);
  if (!bound_->pc) return ErrConnDone;
  driver::ResultSet rs = ResultSetFor(ctx);
  base::Error err = bound_->pc->driver->Query(ctx, query, args, &rs);
  if (!err) *out = Rows(std::move(rs));
  return err;
}

Row Conn::QueryRowContext(const base::Context& ctx, std::string_view query,
                          const std::vector<Value>& args) {
  Rows rows;
  // Takes no lock itself: QueryContext locks mu, which is not recursive. An error travels inside
  // the Row.
  base::Error err = QueryContext(ctx, query, args, &rows);
  return Row(std::move(err), std::move(rows));
}

base::Error Conn::PrepareContext(const base::Context& ctx, std::string_view query,
                                 std::shared_ptr<Stmt>* out) {
  std::lock_guard lk(bound_->mu);
  if (!bound_->pc) return ErrConnDone;
  auto stmt = std::make_shared<Stmt>(bound_->pool, std::string(query), bound_, alive_, ErrConnDone);
  // out is set only once preparing has succeeded.
  if (base::Error err = stmt->PrepareOn(ctx, bound_->pc)) return err;
  *out = std::move(stmt);
  return {};
}

base::Error Conn::BeginTx(const base::Context& ctx, const TxOptions& opts,
                          std::unique_ptr<Tx>* out) {
  {
    // The lock covers Begin alone and is released before the Tx, which shares this mutex, is
    // constructed.
    std::lock_guard lk(bound_->mu);
    if (!bound_->pc) return ErrConnDone;
    if (base::Error err = bound_->pc->driver->Begin(ctx, opts)) return err;
  }
  *out = std::make_unique<Tx>(ctx, bound_, false);
  return {};
}

}  // namespace norq::sql
