#include "velmar/callbacks/row.h"

#include "velmar/callbacks/query.h"
#include "velmar/sql_args.h"
#include "velmar/statement.h"

namespace norq::velmar::steps {

void RowQuery(DB& db) {
  if (db.Error) return;
  BuildQuerySQL(db);
  if (db.Config->DryRun) return;
  // A statement that failed to build (a bad clause, a value that cannot be
  // written) would reach the server half-written: stop with the failure.
  if (db.Error) return;
  Statement& stmt = *db.Statement;
  std::vector<sql::Value> args;
  if (base::Error err = ConvertToSQLArgs(stmt.Vars, &args)) {
    db.AddError(err);
    return;
  }
  std::any rows;
  bool isRows = stmt.Settings.Load(kRows, &rows) && std::any_cast<bool>(&rows) != nullptr &&
                std::any_cast<bool>(rows);
  if (isRows) {
    stmt.Settings.Delete(kRows);
    auto result = std::make_shared<sql::Rows>();
    db.Error = stmt.ConnPool->QueryContext(stmt.Context, stmt.SQL, args, result.get());
    stmt.DestRows = db.Error ? nullptr : result;
  } else {
    stmt.DestRow =
        std::make_shared<sql::Row>(stmt.ConnPool->QueryRowContext(stmt.Context, stmt.SQL, args));
  }
  db.RowsAffected = -1;
}

}  // namespace norq::velmar::steps
