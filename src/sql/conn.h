// Conn: one dedicated connection taken from a DB's pool (Go's sql.Conn).
//
// Every call runs on the same connection until Close hands it back; after
// that calls give ErrConnDone. Dropping a Conn closes it.
//
// Thread-safety: calls may come from several threads; they run one at a
// time.
#pragma once

#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "sql/rows.h"
#include "sql/stmt.h"
#include "sql/tx.h"
#include "sql/tx_options.h"
#include "sql/value.h"

namespace norq::sql {

struct BoundConn;

class Conn {
 public:
  explicit Conn(std::shared_ptr<BoundConn> bound);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  base::Error PingContext(const base::Context& ctx);
  base::Error ExecContext(const base::Context& ctx, std::string_view query,
                          const std::vector<Value>& args = {}, Result* out = nullptr);
  base::Error QueryContext(const base::Context& ctx, std::string_view query,
                           const std::vector<Value>& args, Rows* out);
  Row QueryRowContext(const base::Context& ctx, std::string_view query,
                      const std::vector<Value>& args = {});
  base::Error PrepareContext(const base::Context& ctx, std::string_view query,
                             std::shared_ptr<Stmt>* out);
  // The transaction runs on this connection; the connection stays with the
  // Conn when it ends.
  base::Error BeginTx(const base::Context& ctx, const TxOptions& opts, std::unique_ptr<Tx>* out);
  base::Error Close();

 private:
  const std::shared_ptr<BoundConn> bound_;
  std::set<uint64_t> stmts_before_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace norq::sql
