/*
 * Reduces a ping of either store to "pass" or "fail" and leaves the reason in err; a store pointer
 * that is still null counts as a failure of its own.
 */
#include "storage/health_check.h"

#include "internal/storage/temporal/storage_manager.h"
#include "storage/db_loader.h"
#include "storage/storage.h"

namespace norq::storage {

std::string TemporalStorageHealthCheck(base::Error* err) {
  *err = AnalyticsStore ? AnalyticsStore->Ping() : base::New("analytics store is not set up");
  return *err ? "fail" : "pass";
}

std::string PersistentStorageHealthcheck(const base::Context& ctx, base::Error* err) {
  *err = Db ? Db->Ping(ctx) : base::New(std::string(kDBNotConnected));
  return *err ? "fail" : "pass";
}

}  // namespace norq::storage
