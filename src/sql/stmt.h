// Stmt: a prepared statement (Go's sql.Stmt).
//
// A statement of a DB is prepared on each pooled connection the first time
// it runs there and kept on that connection until Close. A statement of a
// transaction or of a dedicated connection lives on that one connection
// and ends with the transaction.
//
// Thread-safety: safe for concurrent use from any number of threads; a
// transaction's statements run one at a time with the transaction's other
// calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "sql/rows.h"
#include "sql/value.h"

namespace norq::sql {

class Pool;
struct PooledConn;
struct BoundConn;

class Stmt {
 public:
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  base::Error ExecContext(const base::Context& ctx, const std::vector<Value>& args,
                          Result* out = nullptr);
  base::Error QueryContext(const base::Context& ctx, const std::vector<Value>& args, Rows* out);
  Row QueryRowContext(const base::Context& ctx, const std::vector<Value>& args);
  base::Error Close();
  const std::string& Query() const { return query_; }

  // Made by DB, Tx and Conn. The bound form runs only on bound's connection
  // and only while owner lives; afterwards its calls give done_err.
  Stmt(std::shared_ptr<Pool> pool, std::string query, std::shared_ptr<BoundConn> bound = nullptr,
       std::weak_ptr<void> owner = {}, base::Error done_err = {});
  // Prepares the statement on pc unless it is there already.
  base::Error PrepareOn(const base::Context& ctx, const std::shared_ptr<PooledConn>& pc);

 private:
  using Run = std::function<base::Error(driver::Stmt&)>;
  base::Error Do(const base::Context& ctx, const Run& run);

  const std::shared_ptr<Pool> pool_;
  const std::string query_;
  const uint64_t id_;
  const std::shared_ptr<BoundConn> bound_;
  const std::weak_ptr<void> owner_;
  const base::Error done_err_;
  std::mutex mu_;
  std::vector<std::weak_ptr<PooledConn>> conns_;
  bool closed_ = false;
};

}  // namespace norq::sql
