/*
 * Sends the statement's text as a command and records the affected row count; an earlier error or
 * a dry run sends nothing.
 */
#include "velmar/callbacks/raw.h"

#include "velmar/callbacks/values.h"
#include "velmar/statement.h"

namespace norq::velmar::steps {

void RawExec(DB& db) {
  if (db.Error || db.Config->DryRun) return;
  sql::Result result;
  if (base::Error err = Exec(*db.Statement, &result)) {
    db.AddError(err);
    return;
  }
  db.RowsAffected = result.RowsAffected();
}

}  // namespace norq::velmar::steps
