/*
 * Runs SQL through cached prepared statements, keyed by the exact query text. A call asks prepare
 * for the statement, which returns a cached one or makes it on the caller's connection, and then
 * executes it; if Exec or Query fails, the text is evicted and the next call prepares it anew. A
 * transaction wrapper uses the cache of the pool that began it, but binds the statement to its own
 * transaction before running it.
 */
#include "velmar/prepare_stmt.h"

#include <mutex>
#include <thread>

#include "sql/stmt.h"
#include "sql/tx.h"
#include "velmar/errors.h"

namespace norq::velmar {

namespace {

// Statements are closed by tasks nobody waits for, so a call that evicts
// one never waits on the connection it lives on.
void CloseInBackground(std::shared_ptr<sql::Stmt> stmt) {
  if (!stmt) return;
  // The lambda owns a reference, so the statement outlives the map entry it came from until Close
  // has returned.
  std::thread([s = std::move(stmt)] { s->Close(); }).detach();
}

}  // namespace

PreparedStmtDB::PreparedStmtDB(std::shared_ptr<velmar::ConnPool> conn)
    : PreparedStmtDB(std::move(conn), std::make_shared<StmtMap>(),
                     std::make_shared<std::shared_mutex>()) {}

PreparedStmtDB::PreparedStmtDB(std::shared_ptr<velmar::ConnPool> conn,
                               std::shared_ptr<StmtMap> stmts,
                               std::shared_ptr<std::shared_mutex> mux)
    : conn_(std::move(conn)), stmts_(std::move(stmts)), mux_(std::move(mux)) {
  prepared_sql_.reserve(100);
}

// The lock covers only the copying of the pointer, not later use of the map. A caller that reads
// the map while other threads may prepare or evict has to hold Mux itself.
std::shared_ptr<PreparedStmtDB::StmtMap> PreparedStmtDB::Stmts() const {
  std::shared_lock lock(*mux_);
  return stmts_;
}

std::vector<std::string> PreparedStmtDB::PreparedSQL() const {
  std::shared_lock lock(*mux_);
  return prepared_sql_;
}

base::Error PreparedStmtDB::GetDBConn(std::shared_ptr<sql::DB>* out) {
  *out = nullptr;
  // The pool underneath is asked for the database handle; if it cannot give one, out stays null
  // and the caller gets ErrInvalidDB.
  if (auto* c = dynamic_cast<GetDBConnector*>(conn_.get())) return c->GetDBConn(out);
  return ErrInvalidDB;
}

// Looks each text up again, because it may have been evicted since, or be listed twice after a
// second preparation. The list itself is kept, so calling this again just finds nothing for those
// texts.
void PreparedStmtDB::Close() {
  std::unique_lock lock(*mux_);
  for (const std::string& query : prepared_sql_) {
    auto it = stmts_->find(query);
    if (it == stmts_->end()) continue;
    CloseInBackground(it->second.stmt);
    stmts_->erase(it);
  }
}

void PreparedStmtDB::Reset() {
  std::unique_lock lock(*mux_);
  for (auto& [query, stmt] : *stmts_) CloseInBackground(stmt.stmt);
  prepared_sql_ = {};
  prepared_sql_.reserve(100);
  stmts_ = std::make_shared<StmtMap>();
}

// Tries the shared lock first, so calls that find their statement do not block each other. A pool
// statement serves everyone, while one made in a transaction serves only calls with isTransaction
// set.
base::Error PreparedStmtDB::prepare(const Preparer& preparer, bool isTransaction,
                                    std::string_view query, Stmt* out) {
  {
    std::shared_lock lock(*mux_);
    auto it = stmts_->find(query);
    if (it != stmts_->end() && (!it->second.Transaction || isTransaction)) {
      *out = it->second;
      return {};
    }
  }
  std::unique_lock lock(*mux_);
  // Looks again, since another thread may have prepared the text between the release of the shared
  // lock and the grant of this one.
  auto it = stmts_->find(query);
  if (it != stmts_->end()) {
    if (!it->second.Transaction || isTransaction) {
      *out = it->second;
      return {};
    }
    // Prepared on a transaction's connection, which this caller does not
    // run on: the entry is replaced below.
    CloseInBackground(it->second.stmt);
  }
  std::shared_ptr<sql::Stmt> stmt;
  // Runs under the exclusive lock, so two threads cannot prepare the same text at once; the price
  // is that every other user of the map waits for this round trip.
  base::Error err = preparer(&stmt);
  if (!err) {
    (*stmts_)[std::string(query)] = Stmt{stmt, isTransaction};
    // Appended on each preparation, without a check for duplicates: a text prepared, evicted and
    // prepared again is listed twice.
    prepared_sql_.emplace_back(query);
  }
  it = stmts_->find(query);
  *out = it == stmts_->end() ? Stmt{} : it->second;
  return err;
}

void PreparedStmtDB::evict(std::string_view query) {
  std::unique_lock lock(*mux_);
  auto it = stmts_->find(query);
  if (it == stmts_->end()) return;
  CloseInBackground(it->second.stmt);
  stmts_->erase(it);
}

// Needs this object to be owned by a shared_ptr, because the transaction keeps its pool alive
// through shared_from_this. A failed begin still fills out with a wrapper that has no transaction,
// so a later Commit or Rollback returns an error instead of using a null pointer.
base::Error PreparedStmtDB::BeginTx(const base::Context& ctx, const sql::TxOptions& opts,
                                    std::shared_ptr<velmar::ConnPool>* out) {
  auto* b = dynamic_cast<TxBeginner*>(conn_.get());
  if (b == nullptr) return ErrInvalidTransaction;
  std::shared_ptr<sql::Tx> tx;
  base::Error err = b->BeginTx(ctx, opts, &tx);
  *out = std::make_shared<PreparedStmtTX>(err ? nullptr : tx, shared_from_this());
  return err;
}

base::Error PreparedStmtDB::ExecContext(const base::Context& ctx, std::string_view query,
                                        const std::vector<sql::Value>& args, sql::Result* out) {
  Stmt stmt;
  auto preparer = [&](std::shared_ptr<sql::Stmt>* s) {
    return conn_->PrepareContext(ctx, query, s);
  };
  if (base::Error err = prepare(preparer, false, query, &stmt)) return err;
  base::Error err = stmt.stmt->ExecContext(ctx, args, out);
  // Any execution error evicts, even one caused by the arguments alone, such as a division by
  // zero. A failed preparation returned earlier, without evicting.
  if (err) evict(query);
  return err;
}

base::Error PreparedStmtDB::PrepareContext(const base::Context& ctx, std::string_view query,
                                           std::shared_ptr<sql::Stmt>* out) {
  // Bypasses the cache: the statement goes to the caller and is not remembered here.
  return conn_->PrepareContext(ctx, query, out);
}

base::Error PreparedStmtDB::QueryContext(const base::Context& ctx, std::string_view query,
                                         const std::vector<sql::Value>& args, sql::Rows* out) {
  Stmt stmt;
  auto preparer = [&](std::shared_ptr<sql::Stmt>* s) {
    return conn_->PrepareContext(ctx, query, s);
  };
  if (base::Error err = prepare(preparer, false, query, &stmt)) return err;
  base::Error err = stmt.stmt->QueryContext(ctx, args, out);
  if (err) evict(query);
  return err;
}

sql::Row PreparedStmtDB::QueryRowContext(const base::Context& ctx, std::string_view query,
                                         const std::vector<sql::Value>& args) {
  Stmt stmt;
  auto preparer = [&](std::shared_ptr<sql::Stmt>* s) {
    return conn_->PrepareContext(ctx, query, s);
  };
  // Without a statement the row carries the preparation's error, so that
  // scanning it reports why instead of finding no row.
  if (base::Error err = prepare(preparer, false, query, &stmt)) return sql::Row(err, sql::Rows());
  // Nothing is evicted on this path, as the row is handed back without a look at its error.
  return stmt.stmt->QueryRowContext(ctx, args);
}

PreparedStmtTX::PreparedStmtTX(std::shared_ptr<sql::Tx> tx, std::shared_ptr<PreparedStmtDB> db)
    : tx_(std::move(tx)), db_(std::move(db)) {}

base::Error PreparedStmtTX::Commit() {
  if (!tx_) return ErrInvalidTransaction;
  return tx_->Commit();
}

base::Error PreparedStmtTX::Rollback() {
  if (!tx_) return ErrInvalidTransaction;
  return tx_->Rollback();
}

base::Error PreparedStmtTX::ExecContext(const base::Context& ctx, std::string_view query,
                                        const std::vector<sql::Value>& args, sql::Result* out) {
  if (!tx_) return ErrInvalidTransaction;
  Stmt stmt;
  // Prepares on the transaction's connection, but only runs if the pool has no entry for the text.
  auto preparer = [&](std::shared_ptr<sql::Stmt>* s) { return tx_->PrepareContext(ctx, query, s); };
  if (base::Error err = db_->prepare(preparer, true, query, &stmt)) return err;
  std::shared_ptr<sql::Stmt> bound;
  // The cached statement may come from the pool or from another transaction, so it is bound to
  // this one first; otherwise it would not run as part of it.
  base::Error err = tx_->StmtContext(ctx, *stmt.stmt, &bound);
  if (!err) err = bound->ExecContext(ctx, args, out);
  // Covers a failed binding as well as a failed execution.
  if (err) db_->evict(query);
  return err;
}

base::Error PreparedStmtTX::PrepareContext(const base::Context& ctx, std::string_view query,
                                           std::shared_ptr<sql::Stmt>* out) {
  if (!tx_) return ErrInvalidTransaction;
  return tx_->PrepareContext(ctx, query, out);
}

base::Error PreparedStmtTX::QueryContext(const base::Context& ctx, std::string_view query,
                                         const std::vector<sql::Value>& args, sql::Rows* out) {
  if (!tx_) return ErrInvalidTransaction;
  Stmt stmt;
  auto preparer = [&](std::shared_ptr<sql::Stmt>* s) { return tx_->PrepareContext(ctx, query, s); };
  if (base::Error err = db_->prepare(preparer, true, query, &stmt)) return err;
  std::shared_ptr<sql::Stmt> bound;
  base::Error err = tx_->StmtContext(base::Background(), *stmt.stmt, &bound);
  if (!err) err = bound->QueryContext(ctx, args, out);
  if (err) db_->evict(query);
  return err;
}

sql::Row PreparedStmtTX::QueryRowContext(const base::Context& ctx, std::string_view query,
                                         const std::vector<sql::Value>& args) {
  if (!tx_) return sql::Row(ErrInvalidTransaction, sql::Rows());
  Stmt stmt;
  auto preparer = [&](std::shared_ptr<sql::Stmt>* s) { return tx_->PrepareContext(ctx, query, s); };
  if (base::Error err = db_->prepare(preparer, true, query, &stmt))
    return sql::Row(err, sql::Rows());
  std::shared_ptr<sql::Stmt> bound;
  // A failure to bind travels inside the row, like a failed preparation, and appears when the row
  // is scanned.
  if (base::Error err = tx_->StmtContext(ctx, *stmt.stmt, &bound))
    return sql::Row(err, sql::Rows());
  return bound->QueryRowContext(ctx, args);
}

}  // namespace norq::velmar
