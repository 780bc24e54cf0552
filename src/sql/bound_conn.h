// BoundConn: one pooled connection held by a transaction or a dedicated
// connection, with the lock that keeps its calls one at a time.
//
// Thread-safety: every use of pc happens under mu; pc turns null when the
// holder gave the connection back.
#pragma once

#include <memory>
#include <mutex>

#include "sql/pool.h"

namespace norq::sql {

struct BoundConn {
  std::mutex mu;
  std::shared_ptr<PooledConn> pc;
  std::shared_ptr<Pool> pool;
};

}  // namespace norq::sql
