// DB: a handle on one database with its pool of connections (Go's sql.DB).
//
// Made by OpenDB over a driver's Connector; opening connects nothing, the
// first call or PingContext does. Every call takes a context whose deadline
// or cancellation cuts the call off, waiting for a free connection
// included. A DB is meant to live as long as its owner and to be shared.
//
// Thread-safety: safe for concurrent use from any number of threads.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/duration.h"
#include "base/error.h"
#include "sql/conn.h"
#include "sql/driver.h"
#include "sql/pool.h"
#include "sql/rows.h"
#include "sql/stmt.h"
#include "sql/tx.h"
#include "sql/tx_options.h"
#include "sql/value.h"

namespace norq::sql {

class DB {
 public:
  explicit DB(std::shared_ptr<driver::Connector> connector);
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  // Go's setters: 0 open means no bound; 0 or less idle keeps none (the
  // default is 2); a zero lifetime or idle time means for ever.
  void SetMaxOpenConns(int n);
  void SetMaxIdleConns(int n);
  void SetConnMaxLifetime(base::Duration d);
  void SetConnMaxIdleTime(base::Duration d);

  base::Error PingContext(const base::Context& ctx);
  base::Error ExecContext(const base::Context& ctx, std::string_view query,
                          const std::vector<Value>& args = {}, Result* out = nullptr);
  base::Error QueryContext(const base::Context& ctx, std::string_view query,
                           const std::vector<Value>& args, Rows* out);
  Row QueryRowContext(const base::Context& ctx, std::string_view query,
                      const std::vector<Value>& args = {});
  base::Error PrepareContext(const base::Context& ctx, std::string_view query,
                             std::shared_ptr<Stmt>* out);
  // Runs a COPY ... FROM STDIN on a pooled connection with data as its
  // input; ErrCopyUnsupported when the driver cannot.
  base::Error CopyFromContext(const base::Context& ctx, std::string_view query,
                              std::string_view data, Result* out = nullptr);
  base::Error BeginTx(const base::Context& ctx, const TxOptions& opts, std::unique_ptr<Tx>* out);
  // One connection for the caller alone until its Close.
  base::Error Conn(const base::Context& ctx, std::unique_ptr<sql::Conn>* out);

  // Closes the idle connections and refuses new calls; connections in use
  // close as they come back.
  base::Error Close();
  DBStats Stats() const;
  std::string_view DriverName() const;

 private:
  const std::shared_ptr<Pool> pool_;
};

std::shared_ptr<DB> OpenDB(std::shared_ptr<driver::Connector> connector);

}  // namespace norq::sql
