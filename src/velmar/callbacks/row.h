// The row step: the SELECT of the query step handed back unread, as a
// result set (Rows) or a single-row result (Row).
//
// Thread-safety: runs on the instance of one call.
#pragma once

namespace norq::velmar {
class DB;
}  // namespace norq::velmar

namespace norq::velmar::steps {

// The statement setting by which Rows (true) and Row (false) choose.
inline constexpr const char* kRows = "rows";

// "velmar:row".
void RowQuery(DB& db);

}  // namespace norq::velmar::steps
