// The two transaction steps that wrap the create, update and delete
// chains in a transaction of their own, unless SkipDefaultTransaction is
// on or the statement already runs inside a transaction.
//
// Thread-safety: each runs on the instance of one call.
#pragma once

namespace norq::velmar {
class DB;
}  // namespace norq::velmar

namespace norq::velmar::steps {

// The instance setting that marks a transaction this run opened.
inline constexpr const char* kStartedTransaction = "velmar:started_transaction";

// "velmar:begin_transaction".
void BeginTransaction(DB& db);
// "velmar:commit_or_rollback_transaction".
void CommitOrRollbackTransaction(DB& db);

}  // namespace norq::velmar::steps
