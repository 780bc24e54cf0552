#include "velmar/callbacks/transaction.h"

#include "velmar/errors.h"
#include "velmar/statement.h"

namespace norq::velmar::steps {

void BeginTransaction(DB& db) {
  if (db.Config->SkipDefaultTransaction) return;
  DBPtr tx = db.Begin();
  if (!tx->Error) {
    db.Statement->ConnPool = tx->Statement->ConnPool;
    db.InstanceSet(kStartedTransaction, true);
  } else if (base::Is(tx->Error, ErrInvalidTransaction)) {
    // The pool cannot begin one, mostly because it is the caller's own
    // transaction: the chain runs inside it.
    tx->Error = base::Error();
  } else {
    db.Error = tx->Error;
  }
}

void CommitOrRollbackTransaction(DB& db) {
  if (db.Config->SkipDefaultTransaction || !db.InstanceGet(kStartedTransaction)) return;
  if (db.Error) {
    db.Rollback();
  } else {
    db.Commit();
  }
  db.Statement->ConnPool = db.Config->ConnPool;
}

}  // namespace norq::velmar::steps
