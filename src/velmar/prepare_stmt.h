// The prepared-statement pools: PreparedStmtDB wraps a pool and prepares
// each distinct SQL text once, keeping the statement for later calls;
// PreparedStmtTX does the same inside a transaction, sharing the statements
// of the PreparedStmtDB it came from.
//
// Thread-safety: Stmts and PreparedSQL are touched only under Mux (reads
// under the shared lock, preparation, eviction, Close and Reset under the
// exclusive one), which every wrapper of one pool shares. Evicted
// statements are closed by detached tasks nobody waits for. A
// PreparedStmtTX belongs to the thread of its transaction.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/conn_pool.h"

namespace norq::sql {
class Tx;
}  // namespace norq::sql

namespace norq::velmar {

// The key of the handle family's PreparedStmtDB in the schema cache.
inline constexpr std::string_view kPreparedStmtKey = "preparedStmt";

struct Stmt {
  std::shared_ptr<sql::Stmt> stmt;
  // Prepared on a transaction's connection.
  bool Transaction = false;
};

class PreparedStmtDB final : public velmar::ConnPool,
                             public GetDBConnector,
                             public ConnPoolBeginner,
                             public std::enable_shared_from_this<PreparedStmtDB> {
 public:
  using StmtMap = std::map<std::string, Stmt, std::less<>>;

  // A pool over conn with its own statement map and lock.
  explicit PreparedStmtDB(std::shared_ptr<velmar::ConnPool> conn);
  // A pool over conn sharing stmts and mux (a Session's), with its own
  // empty list of prepared texts.
  PreparedStmtDB(std::shared_ptr<velmar::ConnPool> conn, std::shared_ptr<StmtMap> stmts,
                 std::shared_ptr<std::shared_mutex> mux);

  base::Error GetDBConn(std::shared_ptr<sql::DB>* out) override;
  // Closes the statements of the texts this wrapper prepared.
  void Close();
  // Closes every statement and starts an empty map and list.
  void Reset();

  base::Error BeginTx(const base::Context& ctx, const sql::TxOptions& opts,
                      std::shared_ptr<velmar::ConnPool>* out) override;
  base::Error ExecContext(const base::Context& ctx, std::string_view query,
                          const std::vector<sql::Value>& args, sql::Result* out) override;
  base::Error PrepareContext(const base::Context& ctx, std::string_view query,
                             std::shared_ptr<sql::Stmt>* out) override;
  base::Error QueryContext(const base::Context& ctx, std::string_view query,
                           const std::vector<sql::Value>& args, sql::Rows* out) override;
  sql::Row QueryRowContext(const base::Context& ctx, std::string_view query,
                           const std::vector<sql::Value>& args) override;

  // Prepares a text on one connection: the wrapped pool's or a
  // transaction's.
  using Preparer = std::function<base::Error(std::shared_ptr<sql::Stmt>*)>;
  // The statement of query, made by preparer unless a usable one is cached
  // (one prepared on a transaction serves only transactions).
  base::Error prepare(const Preparer& preparer, bool isTransaction, std::string_view query,
                      Stmt* out);
  // Closes the statement of query and forgets it (not in PreparedSQL).
  void evict(std::string_view query);

  const std::shared_ptr<velmar::ConnPool>& Wrapped() const { return conn_; }
  std::shared_ptr<StmtMap> Stmts() const;
  std::shared_ptr<std::shared_mutex> Mux() const { return mux_; }
  std::vector<std::string> PreparedSQL() const;

 private:
  std::shared_ptr<velmar::ConnPool> conn_;
  std::shared_ptr<StmtMap> stmts_;
  std::shared_ptr<std::shared_mutex> mux_;
  std::vector<std::string> prepared_sql_;
};

class PreparedStmtTX final : public velmar::ConnPool, public TxCommitter {
 public:
  // tx may be null (its begin failed): every call then gives
  // ErrInvalidTransaction.
  PreparedStmtTX(std::shared_ptr<sql::Tx> tx, std::shared_ptr<PreparedStmtDB> db);

  base::Error Commit() override;
  base::Error Rollback() override;
  base::Error ExecContext(const base::Context& ctx, std::string_view query,
                          const std::vector<sql::Value>& args, sql::Result* out) override;
  base::Error PrepareContext(const base::Context& ctx, std::string_view query,
                             std::shared_ptr<sql::Stmt>* out) override;
  base::Error QueryContext(const base::Context& ctx, std::string_view query,
                           const std::vector<sql::Value>& args, sql::Rows* out) override;
  sql::Row QueryRowContext(const base::Context& ctx, std::string_view query,
                           const std::vector<sql::Value>& args) override;

 private:
  std::shared_ptr<sql::Tx> tx_;
  std::shared_ptr<PreparedStmtDB> db_;
};

}  // namespace norq::velmar
