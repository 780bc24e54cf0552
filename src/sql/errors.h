// The error values of the SQL client layer, with Go's database/sql texts so
// that callers and log lines read the same as the Go system's.
//
// Thread-safety: immutable values, set once at start-up.
#pragma once

#include "base/error.h"

namespace norq::sql {

// QueryRow found no row: "sql: no rows in result set".
extern const base::Error ErrNoRows;
// A transaction used after Commit or Rollback.
extern const base::Error ErrTxDone;
// A dedicated connection used after Close.
extern const base::Error ErrConnDone;
// Any call on a closed DB.
extern const base::Error ErrDBClosed;
// A driver reports that a connection was unusable before the statement went
// out, so the pool may retry on another connection.
extern const base::Error ErrBadConn;
// The driver's connections take no bulk input (CopyFromContext).
extern const base::Error ErrCopyUnsupported;

}  // namespace norq::sql
