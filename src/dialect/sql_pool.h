// The SQL client layer as the ORM's connection pools: a database handle,
// a transaction and a dedicated connection, each a velmar::ConnPool.
//
// SQLDBPool begins transactions (ConnPoolBeginner) that come back as
// SQLTxPool, which commits and rolls back (TxCommitter) and cannot begin
// again, so a nested Begin reads as "invalid transaction" to the ORM.
// SQLDBPool hands out the client handle it wraps, for the ORM's DB().
//
// Thread-safety: SQLDBPool may be shared by any number of threads; a
// transaction or dedicated connection belongs to one thread at a time (its
// calls are serialised by the client layer).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "sql/db.h"
#include "velmar/conn_pool.h"

namespace norq::dialect {

class SQLDBPool final : public velmar::ConnPool,
                        public velmar::ConnPoolBeginner,
                        public velmar::TxBeginner,
                        public velmar::GetDBConnector,
                        public velmar::Pinger {
 public:
  explicit SQLDBPool(std::shared_ptr<sql::DB> db) : db_(std::move(db)) {}

  base::Error ExecContext(const base::Context& ctx, std::string_view query,
                          const std::vector<sql::Value>& args, sql::Result* out) override;
  base::Error PrepareContext(const base::Context& ctx, std::string_view query,
                             std::shared_ptr<sql::Stmt>* out) override;
  base::Error QueryContext(const base::Context& ctx, std::string_view query,
                           const std::vector<sql::Value>& args, sql::Rows* out) override;
  sql::Row QueryRowContext(const base::Context& ctx, std::string_view query,
                           const std::vector<sql::Value>& args) override;
  base::Error BeginTx(const base::Context& ctx, const sql::TxOptions& opts,
                      std::shared_ptr<velmar::ConnPool>* out) override;
  base::Error BeginTx(const base::Context& ctx, const sql::TxOptions& opts,
                      std::shared_ptr<sql::Tx>* out) override;
  base::Error GetDBConn(std::shared_ptr<sql::DB>* out) override;
  base::Error Ping(const base::Context& ctx) override;

  const std::shared_ptr<sql::DB>& DB() const { return db_; }

 private:
  std::shared_ptr<sql::DB> db_;
};

class SQLTxPool final : public velmar::ConnPool, public velmar::TxCommitter {
 public:
  explicit SQLTxPool(std::shared_ptr<sql::Tx> tx) : tx_(std::move(tx)) {}

  base::Error ExecContext(const base::Context& ctx, std::string_view query,
                          const std::vector<sql::Value>& args, sql::Result* out) override;
  base::Error PrepareContext(const base::Context& ctx, std::string_view query,
                             std::shared_ptr<sql::Stmt>* out) override;
  base::Error QueryContext(const base::Context& ctx, std::string_view query,
                           const std::vector<sql::Value>& args, sql::Rows* out) override;
  sql::Row QueryRowContext(const base::Context& ctx, std::string_view query,
                           const std::vector<sql::Value>& args) override;
  base::Error Commit() override;
  base::Error Rollback() override;

 private:
  std::shared_ptr<sql::Tx> tx_;
};

// One dedicated connection (the ORM's Connection); begins transactions on
// itself.
class SQLConnPool final : public velmar::ConnPool, public velmar::ConnPoolBeginner {
 public:
  explicit SQLConnPool(std::shared_ptr<sql::Conn> conn) : conn_(std::move(conn)) {}

  base::Error ExecContext(const base::Context& ctx, std::string_view query,
                          const std::vector<sql::Value>& args, sql::Result* out) override;
  base::Error PrepareContext(const base::Context& ctx, std::string_view query,
                             std::shared_ptr<sql::Stmt>* out) override;
  base::Error QueryContext(const base::Context& ctx, std::string_view query,
                           const std::vector<sql::Value>& args, sql::Rows* out) override;
  sql::Row QueryRowContext(const base::Context& ctx, std::string_view query,
                           const std::vector<sql::Value>& args) override;
  base::Error BeginTx(const base::Context& ctx, const sql::TxOptions& opts,
                      std::shared_ptr<velmar::ConnPool>* out) override;

 private:
  std::shared_ptr<sql::Conn> conn_;
};

}  // namespace norq::dialect
