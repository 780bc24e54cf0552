#include "adminhttp/health.h"

#include "adminhttp/server_status.h"
#include "storage/data_loader.h"
#include "storage/health_check.h"
#include "storage/storage.h"

namespace norq::adminhttp {

healthcheck::HealthChecker& Readiness() {
  static healthcheck::HealthChecker* checker = new healthcheck::HealthChecker();
  return *checker;
}

healthcheck::HealthChecker& Liveness() {
  static healthcheck::HealthChecker* checker = new healthcheck::HealthChecker();
  return *checker;
}

void StartHealthcheck(int64_t period) {
  // A negative period would make the refresh tick meaningless; it falls
  // back to the default as 0 does.
  if (period <= 0) period = kDefaultCacheRenewalPeriod;
  if (storage::Db) {
    Readiness()
        .RegisterCheck(storage::Db->DBType(), healthcheck::kRequired,
                       storage::PersistentStorageHealthcheck)
        ->WithCache(period);
  }
  if (storage::AnalyticsStore) {
    Readiness()
        .RegisterCheck("redis", healthcheck::kRequired, storage::TemporalStorageHealthCheck)
        ->WithCache(period);
  }
  Readiness().RegisterCheck("quobe", healthcheck::kRequired, QuobeHealthcheck);
}

}  // namespace norq::adminhttp
