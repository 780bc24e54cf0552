// Connection: runs a function on one dedicated connection of the pool.
#include "sql/conn.h"
#include "sql/db.h"
#include "sql/tx.h"
#include "velmar/db.h"
#include "velmar/statement.h"
#include "velmar/utils/utils.h"

namespace norq::velmar {

namespace {

// A transaction begun on the dedicated connection.
class connTxPool final : public ConnPool, public TxCommitter {
 public:
  // Sole owner of the transaction, which lives as long as this pool does.
  explicit connTxPool(std::unique_ptr<sql::Tx> tx) : tx_(std::move(tx)) {}
  base::Error ExecContext(const base::Context& ctx, std::string_view q,
                          const std::vector<sql::Value>& args, sql::Result* out) override {
    return tx_->ExecContext(ctx, q, args, out);
  }
  base::Error PrepareContext(const base::Context& ctx, std::string_view q,
                             std::shared_ptr<sql::Stmt>* out) override {
    return tx_->PrepareContext(ctx, q, out);
  }
  base::Error QueryContext(const base::Context& ctx, std::string_view q,
                           const std::vector<sql::Value>& args, sql::Rows* out) override {
    return tx_->QueryContext(ctx, q, args, out);
  }
  sql::Row QueryRowContext(const base::Context& ctx, std::string_view q,
                           const std::vector<sql::Value>& args) override {
    return tx_->QueryRowContext(ctx, q, args);
  }
  base::Error Commit() override { return tx_->Commit(); }
  base::Error Rollback() override { return tx_->Rollback(); }

 private:
  std::unique_ptr<sql::Tx> tx_;
};

// The dedicated connection as a pool; transactions begun on it stay on it.
class connPool final : public ConnPool, public ConnPoolBeginner {
 public:
  // The connection is shared with the closer in DB::Connection, so a pool that outlives that call
  // holds a closed connection.
  explicit connPool(std::shared_ptr<sql::Conn> conn) : conn_(std::move(conn)) {}
  base::Error ExecContext(const base::Context& ctx, std::string_view q,
                          const std::vector<sql::Value>& args, sql::Result* out) override {
    return conn_->ExecContext(ctx, q, args, out);
  }
  base::Error PrepareContext(const base::Context& ctx, std::string_view q,
                             std::shared_ptr<sql::Stmt>* out) override {
    return conn_->PrepareContext(ctx, q, out);
  }
  base::Error QueryContext(const base::Context& ctx, std::string_view q,
                           const std::vector<sql::Value>& args, sql::Rows* out) override {
    return conn_->QueryContext(ctx, q, args, out);
  }
  sql::Row QueryRowContext(const base::Context& ctx, std::string_view q,
                           const std::vector<sql::Value>& args) override {
    return conn_->QueryRowContext(ctx, q, args);
  }
  // Wraps the new transaction as a pool of its own, so its statements and its Commit or Rollback
  // reach the same transaction; on failure out is left as it was.
  base::Error BeginTx(const base::Context& ctx, const sql::TxOptions& opts,
                      std::shared_ptr<ConnPool>* out) override {
    std::unique_ptr<sql::Tx> tx;
    if (base::Error err = conn_->BeginTx(ctx, opts, &tx)) return err;
    *out = std::make_shared<connTxPool>(std::move(tx));
    return {};
  }

 private:
  std::shared_ptr<sql::Conn> conn_;
};

}  // namespace

// An error already on the handle comes back unchanged, before a connection is taken; failing to
// get the database handle or the connection also returns without calling fc.
base::Error DB::Connection(const TxFunc& fc, Caller loc) {
  utils::CallerScope caller(loc);
  if (Error) return Error;
  // On a shared handle this is a new instance, so the pool swap below does not reach the handle
  // that other threads use.
  DBPtr tx = getInstance();
  std::shared_ptr<sql::DB> sqlDB;
  if (base::Error err = tx->SQLDB(&sqlDB)) return err;
  std::unique_ptr<sql::Conn> conn;
  if (base::Error err = sqlDB->Conn(tx->Statement->Context, &conn)) return err;
  std::shared_ptr<sql::Conn> shared(std::move(conn));
  // Closes the connection on the way out, also when fc fails or throws. Declared after tx and
  // shared, it is destroyed before them, once fc's result has been built.
  struct Closer {
    std::shared_ptr<sql::Conn> c;
    ~Closer() { c->Close(); }
  } closer{shared};
  // From here, statements run through tx use this one connection. connPool can begin transactions
  // but is no TxCommitter; committing needs the connTxPool that its BeginTx returns.
  tx->Statement->ConnPool = std::make_shared<connPool>(shared);
  return fc(tx);
}

}  // namespace norq::velmar
