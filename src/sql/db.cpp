/*
 * Passes calls to a shared pool: single calls run in a WithConn callback, while BeginTx and Conn
 * acquire a connection and hand it on in a BoundConn, whose holder then has to give it back.
 * Results are written to out only on success. Statements, transactions and dedicated connections
 * share ownership of the pool, so the Pool object can outlive the DB, though the destructor closes
 * it.
 */
#include "sql/db.h"

#include "sql/bound_conn.h"
#include "sql/errors.h"
#include "sql/row_sink.h"

namespace norq::sql {

DB::DB(std::shared_ptr<driver::Connector> connector)
    : pool_(std::make_shared<Pool>(std::move(connector))) {}

// Also runs after an explicit Close, so Pool::Close must accept a second call.
DB::~DB() { pool_->Close(); }

std::shared_ptr<DB> OpenDB(std::shared_ptr<driver::Connector> connector) {
  return std::make_shared<DB>(std::move(connector));
}

void DB::SetMaxOpenConns(int n) { pool_->SetMaxOpenConns(n); }
void DB::SetMaxIdleConns(int n) { pool_->SetMaxIdleConns(n); }
void DB::SetConnMaxLifetime(base::Duration d) { pool_->SetConnMaxLifetime(d); }
void DB::SetConnMaxIdleTime(base::Duration d) { pool_->SetConnMaxIdleTime(d); }

base::Error DB::PingContext(const base::Context& ctx) {
  return pool_->WithConn(
      ctx, [&](const std::shared_ptr<PooledConn>& pc) { return pc->driver->Ping(ctx); });
}

base::Error DB::ExecContext(const base::Context& ctx, std::string_view query,
                            const std::vector<Value>& args, Result* out) {
  return pool_->WithConn(ctx, [&](const std::shared_ptr<PooledConn>& pc) {
    driver::ExecResult r;
    base::Error err = pc->driver->Exec(ctx, query, args, &r);
    if (!err && out != nullptr) *out = Result(r);
    return err;
  });
}

base::Error DB::CopyFromContext(const base::Context& ctx, std::string_view query,
                                std::string_view data, Result* out) {
  return pool_->WithConn(ctx, [&](const std::shared_ptr<PooledConn>& pc) -> base::Error {
    // Copying is an optional driver interface, found by the cast; a driver without it gets
    // ErrCopyUnsupported and nothing is sent.
    auto* copier = dynamic_cast<driver::Copier*>(pc->driver.get());
    if (copier == nullptr) return ErrCopyUnsupported;
    driver::ExecResult r;
    base::Error err = copier->CopyFrom(ctx, query, data, &r);
    if (!err && out != nullptr) *out = Result(r);
    return err;
  });
}

base::Error DB::QueryContext(const base::Context& ctx, std::string_view query,
                             const std::vector<Value>& args, Rows* out) {
  return pool_->WithConn(ctx, [&](const std::shared_ptr<PooledConn>& pc) {
    driver::ResultSet rs = ResultSetFor(ctx);
    base::Error err = pc->driver->Query(ctx, query, args, &rs);
    if (!err) *out = Rows(std::move(rs));
    return err;
  });
}

Row DB::QueryRowContext(const base::Context& ctx, std::string_view query,
                        const std::vector<Value>& args) {
  Rows rows;
  // The error is not returned here but stored in the Row together with the rows.
  base::Error err = QueryContext(ctx, query, args, &rows);
  return Row(std::move(err), std::move(rows));
}

base::Error DB::PrepareContext(const base::Context& ctx, std::string_view query,
                               std::shared_ptr<Stmt>* out) {
  auto stmt = std::make_shared<Stmt>(pool_, std::string(query));
  // Prepared once now, so that a syntax error shows here as in Go.
  base::Error err = pool_->WithConn(
      ctx, [&](const std::shared_ptr<PooledConn>& pc) { return stmt->PrepareOn(ctx, pc); });
  if (err) return err;
  *out = std::move(stmt);
  return {};
}

// Tries up to three times, going round again only when Begin gives ErrBadConn; other errors, and a
// failed Acquire, return at once. Acquire's flag is false for attempts 0 and 1 and true for
// attempt 2, the last.
base::Error DB::BeginTx(const base::Context& ctx, const TxOptions& opts, std::unique_ptr<Tx>* out) {
  base::Error err;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::shared_ptr<PooledConn> pc;
    err = pool_->Acquire(ctx, attempt == 2, &pc);
    if (err) return err;
    err = pc->driver->Begin(ctx, opts);
    if (err) {
      // Given back before the next attempt. Held on to, it could leave Acquire waiting for this
      // very connection under a limit of one open connection.
      pool_->Release(std::move(pc));
      if (base::Is(err, ErrBadConn)) continue;
      return err;
    }
    // The transaction gets a BoundConn of its own and the flag true; Conn::BeginTx passes false,
    // as there the connection stays with the Conn.
    auto bound = std::make_shared<BoundConn>();
    bound->pc = std::move(pc);
    bound->pool = pool_;
    *out = std::make_unique<Tx>(ctx, std::move(bound), true);
    return {};
  }
  // Reached only after three bad connections in a row, with the last error.
  return err;
}

// Needs no retry loop like that of BeginTx, since nothing is run on the connection here. The type
// is written sql::Conn because inside DB the plain name means this method.
base::Error DB::Conn(const base::Context& ctx, std::unique_ptr<sql::Conn>* out) {
  std::shared_ptr<PooledConn> pc;
  if (base::Error err = pool_->Acquire(ctx, false, &pc)) return err;
  auto bound = std::make_shared<BoundConn>();
  bound->pc = std::move(pc);
  bound->pool = pool_;
  *out = std::make_unique<sql::Conn>(std::move(bound));
  return {};
}

base::Error DB::Close() { return pool_->Close(); }
DBStats DB::Stats() const { return pool_->Stats(); }
std::string_view DB::DriverName() const { return pool_->DriverName(); }

}  // namespace norq::sql
