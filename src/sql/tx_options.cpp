/*
 * Maps isolation levels to text in two switches: one gives the SQL keywords of four levels, the
 * other a readable name for the levels it lists.
 */
#include "sql/tx_options.h"

namespace norq::sql {

std::string_view IsolationSQL(IsolationLevel level) {
  switch (level) {
    case IsolationLevel::kReadUncommitted:
      return "READ UNCOMMITTED";
    case IsolationLevel::kReadCommitted:
      return "READ COMMITTED";
    case IsolationLevel::kRepeatableRead:
      return "REPEATABLE READ";
    case IsolationLevel::kSerializable:
      return "SERIALIZABLE";
    // kDefault, kWriteCommitted, kSnapshot and kLinearizable end up here; the empty result marks a
    // level that has no SQL text.
    default:
      return "";
  }
}

std::string_view IsolationName(IsolationLevel level) {
  switch (level) {
    case IsolationLevel::kDefault:
      return "Default";
    case IsolationLevel::kReadUncommitted:
      return "Read Uncommitted";
    case IsolationLevel::kReadCommitted:
      return "Read Committed";
    case IsolationLevel::kWriteCommitted:
      return "Write Committed";
    case IsolationLevel::kRepeatableRead:
      return "Repeatable Read";
    case IsolationLevel::kSnapshot:
      return "Snapshot";
    case IsolationLevel::kSerializable:
      return "Serializable";
    case IsolationLevel::kLinearizable:
      return "Linearizable";
  }
  // Reached only by a value that matches none of the cases above, such as a number cast to the
  // enum.
  return "";
}

}  // namespace norq::sql
