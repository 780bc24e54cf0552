// The expiry of TTL indexes: rows whose indexed time column is older than
// the index's TTL are deleted, a bounded number per table and run, for
// every expiring index that "index_metadata" records. The lifecycle runs
// it periodically while the driver is open.
//
// Thread-safety: may run beside any operation of the driver; each run
// uses its own statements on the shared handle.
#pragma once

#include "base/context.h"
#include "base/error.h"
#include "velmar/db.h"

namespace norq::persistent::internal::driver::postgres {

// One run over db's current schema: at most batch rows per table. A table
// or column that is gone, or a column that holds no time, is passed over.
// The first failure is returned after every index had its turn.
base::Error expireTTLRows(const velmar::DBPtr& db, const base::Context& ctx, int batch);

}  // namespace norq::persistent::internal::driver::postgres
