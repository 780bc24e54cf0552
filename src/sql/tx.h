// Tx: a database transaction on one pooled connection (Go's sql.Tx).
//
// The transaction holds its connection until Commit or Rollback; after
// either every call gives ErrTxDone. When the context it was begun with
// ends, the next call rolls it back and gives ErrTxDone (Commit gives the
// context's error), as Go's transaction rolls back when its context ends. A
// Tx dropped while still open is rolled back, so a forgotten transaction
// never returns its connection to the pool mid-transaction.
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
#include "sql/value.h"

namespace norq::sql {

struct BoundConn;

class Tx {
 public:
  // owns_conn: the connection goes back to the pool at the end (a DB's
  // transaction); otherwise it stays with the dedicated Conn it came from.
  Tx(base::Context ctx, std::shared_ptr<BoundConn> bound, bool owns_conn);
  ~Tx();
  Tx(const Tx&) = delete;
  Tx& operator=(const Tx&) = delete;

  base::Error Commit();
  base::Error Rollback();

  base::Error ExecContext(const base::Context& ctx, std::string_view query,
                          const std::vector<Value>& args = {}, Result* out = nullptr);
  base::Error QueryContext(const base::Context& ctx, std::string_view query,
                           const std::vector<Value>& args, Rows* out);
  Row QueryRowContext(const base::Context& ctx, std::string_view query,
                      const std::vector<Value>& args = {});
  base::Error PrepareContext(const base::Context& ctx, std::string_view query,
                             std::shared_ptr<Stmt>* out);
  // The statement prepared anew on this transaction's connection (Go's
  // Tx.StmtContext).
  base::Error StmtContext(const base::Context& ctx, const Stmt& stmt, std::shared_ptr<Stmt>* out);

 private:
  // Under bound_->mu: ErrTxDone once finished; rolls back when ctx_ ended.
  base::Error CheckLocked();
  base::Error FinishLocked(bool commit);

  const base::Context ctx_;
  const std::shared_ptr<BoundConn> bound_;
  const bool owns_conn_;
  bool done_ = false;
  std::set<uint64_t> stmts_before_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(
      0);  // the owner of its statements  // statements on the connection before this began
};

}  // namespace norq::sql
