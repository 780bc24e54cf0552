/*
 * Defines the layer's shared error values during static initialization, so another file's static
 * initializers must not rely on them; the included header's extern declarations give these
 * constants external linkage.
 */
#include "sql/errors.h"

namespace norq::sql {

const base::Error ErrNoRows = base::New("sql: no rows in result set");
const base::Error ErrTxDone =
    base::New("sql: transaction has already been committed or rolled back");
const base::Error ErrConnDone = base::New("sql: connection is already closed");
const base::Error ErrDBClosed = base::New("sql: database is closed");
const base::Error ErrBadConn = base::New("driver: bad connection");
const base::Error ErrCopyUnsupported = base::New("sql: the driver does not support COPY");

}  // namespace norq::sql
