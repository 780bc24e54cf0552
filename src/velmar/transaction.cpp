// Transactions: Begin, Commit, Rollback, save points and the callback form
// Transaction with nested transactions through save points.
#include <cstdio>

#include "base/gofmt.h"
#include "velmar/db.h"
#include "velmar/errors.h"
#include "velmar/statement.h"
#include "velmar/utils/utils.h"

namespace norq::velmar {

namespace {

// What a failed begin leaves as the handle's pool: every statement on it
// fails with "invalid transaction" instead of reaching a null pool, Commit
// reports the same, and Rollback finds nothing to undo.
class failedTxPool final : public ConnPool, public TxCommitter {
 public:
  base::Error ExecContext(const base::Context&, std::string_view, const std::vector<sql::Value>&,
                          sql::Result*) override {
    return ErrInvalidTransaction;
  }
  base::Error PrepareContext(const base::Context&, std::string_view,
                             std::shared_ptr<sql::Stmt>*) override {
    return ErrInvalidTransaction;
  }
  base::Error QueryContext(const base::Context&, std::string_view, const std::vector<sql::Value>&,
                           sql::Rows*) override {
    return ErrInvalidTransaction;
  }
  sql::Row QueryRowContext(const base::Context&, std::string_view,
                           const std::vector<sql::Value>&) override {
    return sql::Row(ErrInvalidTransaction, sql::Rows());
  }
  base::Error Commit() override { return ErrInvalidTransaction; }
  // Success here keeps the rollback that Transaction runs after a failed Begin from adding a
  // second error to the handle.
  base::Error Rollback() override { return {}; }
};

}  // namespace

// The new pool goes on the statement of the returned handle, and so does any error: the result is
// a handle even on failure, and callers must look at its Error. Only the first element of opts is
// used; an empty list means default options.
DBPtr DB::Begin(const std::vector<sql::TxOptions>& opts, Caller loc) {
  utils::CallerScope caller(loc);
  velmar::Session s;
  s.Context = &Statement->Context;
  DBPtr tx = getInstance()->Session(s);
  sql::TxOptions opt = opts.empty() ? sql::TxOptions{} : opts[0];
  base::Error err;
  if (auto* b = dynamic_cast<ConnPoolBeginner*>(tx->Statement->ConnPool.get())) {
    std::shared_ptr<velmar::ConnPool> pool;
    err = b->BeginTx(tx->Statement->Context, opt, &pool);
    // This also covers a begin that reports no error but leaves pool null: err stays empty then,
    // and ErrInvalidTransaction comes from the first statement or from Commit.
    if (err || !pool) pool = std::make_shared<failedTxPool>();
    tx->Statement->ConnPool = std::move(pool);
  } else {
    err = ErrInvalidTransaction;
  }
  if (err) tx->AddError(err);
  return tx;
}

DBPtr DB::Commit(Caller loc) {
  utils::CallerScope caller(loc);
  // The pool's type tells whether the handle is in a transaction, since Begin replaces the pool;
  // there is no separate flag to keep in step.
  if (auto* c = dynamic_cast<TxCommitter*>(Statement->ConnPool.get())) {
    AddError(c->Commit());
  } else {
    AddError(ErrInvalidTransaction);
  }
  return shared_from_this();
}

DBPtr DB::Rollback(Caller loc) {
  utils::CallerScope caller(loc);
  if (auto* c = dynamic_cast<TxCommitter*>(Statement->ConnPool.get())) {
    AddError(c->Rollback());
  } else {
    AddError(ErrInvalidTransaction);
  }
  return shared_from_this();
}

DBPtr DB::SavePoint(const std::string& name, Caller loc) {
  utils::CallerScope caller(loc);
  if (auto* sp = dynamic_cast<SavePointerDialectorInterface*>(Config->Dialector.get())) {
    AddError(sp->SavePoint(*this, name));
  } else {
    AddError(ErrUnsupportedDriver);
  }
  return shared_from_this();
}

DBPtr DB::RollbackTo(const std::string& name, Caller loc) {
  utils::CallerScope caller(loc);
  if (auto* sp = dynamic_cast<SavePointerDialectorInterface*>(Config->Dialector.get())) {
    AddError(sp->RollbackTo(*this, name));
  } else {
    AddError(ErrUnsupportedDriver);
  }
  return shared_from_this();
}

// The handle's pool picks the path. If it is a TxCommitter, a transaction is already open and fc
// runs under a save point; otherwise a transaction is begun, fc runs, and the commit follows. An
// error from fc is returned and an exception is rethrown, each after the undo that the path
// provides.
base::Error DB::Transaction(const TxFunc& fc, const std::vector<sql::TxOptions>& opts, Caller loc) {
  utils::CallerScope caller(loc);
  base::Error err;
  if (dynamic_cast<TxCommitter*>(Statement->ConnPool.get()) != nullptr) {
    // Nested: a save point of its own, named by the function's identity.
    char name[40];
    // Different function objects alive at the same time have different addresses, so their nested
    // save points get different names.
    std::snprintf(name, sizeof name, "sp%p", static_cast<const void*>(&fc));
    bool savepoint = !Config->DisableNestedTransaction;
    // With DisableNestedTransaction set, no save point is made: fc runs directly in the outer
    // transaction, and its error is returned without undoing anything here.
    if (savepoint) err = SavePoint(name, loc)->Error;
    try {
      if (!err) err = fc(Session(velmar::Session{}));
    } catch (...) {
      if (savepoint) RollbackTo(name, loc);
      throw;
    }
    // Only the work since the save point is undone. The outer transaction stays open, and its
    // owner decides its fate from the returned error. A failure of RollbackTo itself is recorded
    // on the handle and does not replace err.
    if (savepoint && err) RollbackTo(name, loc);
    return err;
  }
  DBPtr tx = Begin(opts, loc);
  try {
    err = tx->Error;
    // Each step runs only while err is empty: a failed Begin skips fc, and a failed fc skips the
    // commit.
    if (!err) err = fc(tx);
    if (!err) err = tx->Commit(loc)->Error;
  } catch (...) {
    tx->Rollback(loc);
    throw;
  }
  // Reached after a failed Begin, fc or Commit alike. The first error is what the caller gets; an
  // error of the rollback stays on tx.
  if (err) tx->Rollback(loc);
  return err;
}

}  // namespace norq::velmar
