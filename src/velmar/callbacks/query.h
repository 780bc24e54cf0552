// The query step and the SELECT it builds: columns from Select, Omit or
// the destination's own record type, primary-key conditions of a record
// destination, and inline joins of relationships as LEFT JOINs whose
// columns are read back as "relation__column".
//
// Thread-safety: each runs on the instance of one call.
#pragma once

namespace norq::velmar {
class DB;
}  // namespace norq::velmar

namespace norq::velmar::steps {

// "velmar:query": builds, sends and scans the rows into the destination.
void Query(DB& db);
// Builds the statement's SELECT unless it already holds SQL text (Raw).
void BuildQuerySQL(DB& db);

}  // namespace norq::velmar::steps
