// TxOptions: how a transaction begins (Go's sql.TxOptions).
//
// Thread-safety: a plain value.
#pragma once

#include <string_view>

namespace norq::sql {

// Go's sql.IsolationLevel, in Go's order; kDefault leaves the server's own.
enum class IsolationLevel {
  kDefault,
  kReadUncommitted,
  kReadCommitted,
  kWriteCommitted,
  kRepeatableRead,
  kSnapshot,
  kSerializable,
  kLinearizable,
};

// The level in the SQL spelling ("READ COMMITTED"); empty for kDefault and
// for the levels SQL has no words for.
std::string_view IsolationSQL(IsolationLevel level);
// Go's IsolationLevel.String(): "Read Committed", "Default", ...
std::string_view IsolationName(IsolationLevel level);

struct TxOptions {
  IsolationLevel Isolation = IsolationLevel::kDefault;
  bool ReadOnly = false;
};

}  // namespace norq::sql
