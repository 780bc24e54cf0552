/*
 * Forwards the ORM's statement calls to the client layer and wraps transactions so that the ORM
 * can keep using them as pools. Queries, arguments and result pointers pass through unchanged, and
 * errors come back as the client layer gave them. The path runs from a database or dedicated
 * connection through BeginTx to an SQLTxPool, whose calls all reach one sql::Tx until Commit or
 * Rollback. None of the wrappers adds locking or retries.
 */
#include "dialect/sql_pool.h"

namespace norq::dialect {

base::Error SQLDBPool::ExecContext(const base::Context& ctx, std::string_view query,
                                   const std::vector<sql::Value>& args, sql::Result* out) {
  return db_->ExecContext(ctx, query, args, out);
}
base::Error SQLDBPool::PrepareContext(const base::Context& ctx, std::string_view query,
                                      std::shared_ptr<sql::Stmt>* out) {
  return db_->PrepareContext(ctx, query, out);
}
base::Error SQLDBPool::QueryContext(const base::Context& ctx, std::string_view query,
                                    const std::vector<sql::Value>& args, sql::Rows* out) {
  return db_->QueryContext(ctx, query, args, out);
}
// Returns no base::Error, unlike the other three statement calls, so the sql::Row goes back to the
// caller unexamined.
sql::Row SQLDBPool::QueryRowContext(const base::Context& ctx, std::string_view query,
                                    const std::vector<sql::Value>& args) {
  return db_->QueryRowContext(ctx, query, args);
}
// On failure *out keeps its earlier value; on success it holds a new SQLTxPool that owns the
// transaction. Statements meant for the transaction must go through that pool, since this one
// keeps calling db_.
base::Error SQLDBPool::BeginTx(const base::Context& ctx, const sql::TxOptions& opts,
                               std::shared_ptr<velmar::ConnPool>* out) {
  std::unique_ptr<sql::Tx> tx;
  if (base::Error err = db_->BeginTx(ctx, opts, &tx)) return err;
  *out = std::make_shared<SQLTxPool>(std::move(tx));
  return {};
}
// Gives the raw sql::Tx instead of a pool. Unlike the overload above, it assigns *out even when
// beginning fails, so a caller must check the error before using the pointer and can't count on
// its old value surviving.
base::Error SQLDBPool::BeginTx(const base::Context& ctx, const sql::TxOptions& opts,
                               std::shared_ptr<sql::Tx>* out) {
  std::unique_ptr<sql::Tx> tx;
  base::Error err = db_->BeginTx(ctx, opts, &tx);
  *out = std::move(tx);
  return err;
}
// Shares ownership: the handle stays alive for the caller even after this pool is destroyed.
base::Error SQLDBPool::GetDBConn(std::shared_ptr<sql::DB>* out) {
  *out = db_;
  return {};
}
base::Error SQLDBPool::Ping(const base::Context& ctx) { return db_->PingContext(ctx); }

base::Error SQLTxPool::ExecContext(const base::Context& ctx, std::string_view query,
                                   const std::vector<sql::Value>& args, sql::Result* out) {
  return tx_->ExecContext(ctx, query, args, out);
}
base::Error SQLTxPool::PrepareContext(const base::Context& ctx, std::string_view query,
                                      std::shared_ptr<sql::Stmt>* out) {
  return tx_->PrepareContext(ctx, query, out);
}
base::Error SQLTxPool::QueryContext(const base::Context& ctx, std::string_view query,
                                    const std::vector<sql::Value>& args, sql::Rows* out) {
  return tx_->QueryContext(ctx, query, args, out);
}
sql::Row SQLTxPool::QueryRowContext(const base::Context& ctx, std::string_view query,
                                    const std::vector<sql::Value>& args) {
  return tx_->QueryRowContext(ctx, query, args);
}
// tx_ is kept after the transaction ends, so a later call on this pool still reaches the same
// sql::Tx, which decides the answer.
base::Error SQLTxPool::Commit() { return tx_->Commit(); }
base::Error SQLTxPool::Rollback() { return tx_->Rollback(); }

base::Error SQLConnPool::ExecContext(const base::Context& ctx, std::string_view query,
                                     const std::vector<sql::Value>& args, sql::Result* out) {
  return conn_->ExecContext(ctx, query, args, out);
}
base::Error SQLConnPool::PrepareContext(const base::Context& ctx, std::string_view query,
                                        std::shared_ptr<sql::Stmt>* out) {
  return conn_->PrepareContext(ctx, query, out);
}
base::Error SQLConnPool::QueryContext(const base::Context& ctx, std::string_view query,
                                      const std::vector<sql::Value>& args, sql::Rows* out) {
  return conn_->QueryContext(ctx, query, args, out);
}
sql::Row SQLConnPool::QueryRowContext(const base::Context& ctx, std::string_view query,
                                      const std::vector<sql::Value>& args) {
  return conn_->QueryRowContext(ctx, query, args);
}
// The transaction begins on conn_, not on a database handle. As in SQLDBPool, *out is written only
// on success.
base::Error SQLConnPool::BeginTx(const base::Context& ctx, const sql::TxOptions& opts,
                                 std::shared_ptr<velmar::ConnPool>* out) {
  std::unique_ptr<sql::Tx> tx;
  if (base::Error err = conn_->BeginTx(ctx, opts, &tx)) return err;
  *out = std::make_shared<SQLTxPool>(std::move(tx));
  return {};
}

}  // namespace norq::dialect
