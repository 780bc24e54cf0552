// The raw step: the statement's own SQL text sent as a command (Exec, and
// the migrator's CREATE, ALTER and DROP statements).
//
// Thread-safety: runs on the instance of one call.
#pragma once

namespace norq::velmar {
class DB;
}  // namespace norq::velmar

namespace norq::velmar::steps {

// "velmar:raw".
void RawExec(DB& db);

}  // namespace norq::velmar::steps
