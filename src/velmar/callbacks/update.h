// The update step and its assignments: the UPDATE ... SET ... WHERE of a
// map or a record, with primary-key conditions from the target, automatic
// update times, the new values copied into the caller's records, and the
// guard that refuses an update without a WHERE clause.
//
// Thread-safety: each runs on the instance of one call; it writes into the
// caller's records.
#pragma once

#include "velmar/clause/write_clauses.h"

namespace norq::velmar {
class DB;
class Statement;
}  // namespace norq::velmar

namespace norq::velmar::steps {

// "velmar:setup_reflect_value": points the target at the model record
// when the new values are another value (a map, another record).
void SetupUpdateReflectValue(DB& db);
// "velmar:update".
void Update(DB& db);
clause::Set ConvertToAssignments(Statement& stmt);

}  // namespace norq::velmar::steps
