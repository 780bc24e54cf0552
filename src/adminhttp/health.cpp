#include "adminhttp/health.h"

#include "adminhttp/server_status.h"
#include "base/context.h"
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
    // The ping ends by the probe's deadline: a database that stopped
    // answering fails the probe and gives up its connection, so the next
    // probe, on a new one, passes as soon as the database answers again.
    auto ping = [](base::Error* err) {
      auto [ctx, cancel] = base::WithTimeout(base::Background(), healthcheck::kProbeTimeout);
      std::string status = storage::PersistentStorageHealthcheck(ctx, err);
      cancel();
      return status;
    };
    Readiness()
        .RegisterCheck(storage::Db->DBType(), healthcheck::kRequired, ping)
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
