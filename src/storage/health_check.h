// The two storage checks of the readiness endpoint: "redis" (the analytics
// Redis) and the master store (named after DBType).
//
// Thread-safety: callable from any task once SetupStorage has run.
#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"

namespace norq::storage {

// "pass" and no error, or "fail" and the ping's error; the master store's
// ping ends by ctx's deadline.
std::string TemporalStorageHealthCheck(base::Error* err);
std::string PersistentStorageHealthcheck(const base::Context& ctx, base::Error* err);

}  // namespace norq::storage
