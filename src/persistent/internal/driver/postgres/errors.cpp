/*
 * Defines the driver's shared error values, one object each for the whole program. Including the
 * header matters: a const at namespace scope is otherwise local to its file, and the extern
 * declarations there are what let other files link to these.
 */
#include "persistent/internal/driver/postgres/errors.h"

namespace norq::persistent::internal::driver::postgres {

// Initialisers of globals in other files must not rely on these values, as the order across files
// is not fixed.
const base::Error ErrorSessionClosed = base::New("session closed");
const base::Error ErrorEmptyRow = base::New("rows cannot be empty");
const base::Error ErrorEmptyTableName = base::New("table name cannot be empty");
const base::Error ErrorMultipleDBM = base::New("only one filter is supported");
const base::Error ErrorNilObject = base::New("object cannot be nil");
const base::Error ErrorCollectionNotFound = base::New("collection not found");
const base::Error ErrorIndexEmpty = base::New("index keys cannot be empty");
const base::Error ErrorNilContext = base::New("context cannot be nil");
const base::Error ErrorIndexAlreadyExist = base::New("index already exists with a different name");
const base::Error ErrorIndexComposedTTL =
    base::New("TTL indexes are single-field indexes, compound indexes do not support TTL");
const base::Error ErrorRowOptDiffLength = base::New("only one options per row is allowed");
const base::Error ErrorEmptyConnStr = base::New("empty connection string");

}  // namespace norq::persistent::internal::driver::postgres
