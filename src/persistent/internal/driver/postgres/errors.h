// The PostgreSQL driver's fixed error values. Each is one value returned
// unchanged, so callers compare by identity (base::Is); the texts are the
// ones operators and callers know.
//
// Thread-safety: immutable values, made at start-up.
#pragma once

#include "base/error.h"

namespace norq::persistent::internal::driver::postgres {

extern const base::Error ErrorSessionClosed;       // "session closed"
extern const base::Error ErrorEmptyRow;            // "rows cannot be empty"
extern const base::Error ErrorEmptyTableName;      // "table name cannot be empty"
extern const base::Error ErrorMultipleDBM;         // "only one filter is supported"
extern const base::Error ErrorNilObject;           // "object cannot be nil"
extern const base::Error ErrorCollectionNotFound;  // "collection not found"
extern const base::Error ErrorIndexEmpty;          // "index keys cannot be empty"
extern const base::Error ErrorNilContext;          // "context cannot be nil"
extern const base::Error ErrorIndexAlreadyExist;   // "index already exists with a different name"
extern const base::Error ErrorIndexComposedTTL;    // "TTL indexes are single-field indexes, ..."
extern const base::Error ErrorRowOptDiffLength;    // "only one options per row is allowed"
extern const base::Error ErrorEmptyConnStr;        // "empty connection string"

}  // namespace norq::persistent::internal::driver::postgres
