// ConnPool: what a statement runs on (the SQL client's database handle, a
// transaction, or a prepared-statement wrapper), and the optional abilities
// a pool may offer.
//
// Arguments are the SQL client's values; the ORM converts its variables
// before it calls a pool.
//
// Thread-safety: as the implementation says; the SQL client's database
// handle is safe for concurrent use, a transaction belongs to one thread.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "sql/rows.h"
#include "sql/tx_options.h"
#include "sql/value.h"

namespace norq::sql {
class DB;
class Stmt;
class Tx;
}  // namespace norq::sql

namespace norq::velmar {

class ConnPool {
 public:
  virtual ~ConnPool() = default;
  virtual base::Error ExecContext(const base::Context& ctx, std::string_view sql,
                                  const std::vector<sql::Value>& args, sql::Result* out) = 0;
  virtual base::Error PrepareContext(const base::Context& ctx, std::string_view sql,
                                     std::shared_ptr<sql::Stmt>* out) = 0;
  virtual base::Error QueryContext(const base::Context& ctx, std::string_view sql,
                                   const std::vector<sql::Value>& args, sql::Rows* out) = 0;
  virtual sql::Row QueryRowContext(const base::Context& ctx, std::string_view sql,
                                   const std::vector<sql::Value>& args) = 0;
};

// A pool that begins transactions which are pools themselves.
class ConnPoolBeginner {
 public:
  virtual ~ConnPoolBeginner() = default;
  virtual base::Error BeginTx(const base::Context& ctx, const sql::TxOptions& opts,
                              std::shared_ptr<ConnPool>* out) = 0;
};

// A pool that begins transactions of the SQL client layer itself (the
// prepared-statement pool binds its statements to them).
class TxBeginner {
 public:
  virtual ~TxBeginner() = default;
  virtual base::Error BeginTx(const base::Context& ctx, const sql::TxOptions& opts,
                              std::shared_ptr<sql::Tx>* out) = 0;
};

// A pool that hands out the SQL client layer's database handle it runs on.
class GetDBConnector {
 public:
  virtual ~GetDBConnector() = default;
  virtual base::Error GetDBConn(std::shared_ptr<sql::DB>* out) = 0;
};

class TxCommitter {
 public:
  virtual ~TxCommitter() = default;
  virtual base::Error Commit() = 0;
  virtual base::Error Rollback() = 0;
};

// A pool with a connectivity check.
class Pinger {
 public:
  virtual ~Pinger() = default;
  virtual base::Error Ping(const base::Context& ctx) = 0;
};

}  // namespace norq::velmar
