#include "config/load_defaults.h"

#include "logger/logger.h"

namespace norq::config {

namespace {

logger::Logger& process_log = logger::GetLogger();

constexpr GoInt kListenPort = 9090;
constexpr GoInt kHTTPPort = 8181;
constexpr GoInt kOrgCacheMinutes = 60;
constexpr GoInt kCacheRenewalPeriod = 10;

}  // namespace

void loadDefaultValues(KespConfig* c) {
  if (c->ListenPort == 0) c->ListenPort = kListenPort;
  if (c->HTTPPort == 0) c->HTTPPort = c->HealthCheckPort != 0 ? c->HealthCheckPort : kHTTPPort;
  if (c->ThresholdLenTagList == 0) c->ThresholdLenTagList = THRESHOLD_LEN_TAG_LIST;
  if (c->OrgCacheCleanup == 0) c->OrgCacheCleanup = kOrgCacheMinutes;
  if (c->OrgCacheExpiration == 0) c->OrgCacheExpiration = kOrgCacheMinutes;
  if (c->InvalidKeyCacheTTL <= 0) {
    c->InvalidKeyCacheTTL = DefaultInvalidKeyCacheTTL;
  } else if (c->InvalidKeyCacheTTL > MaxInvalidKeyCacheTTL) {
    process_log.Warnf(kTTLCappedFormat, c->InvalidKeyCacheTTL, MaxInvalidKeyCacheTTL);
    c->InvalidKeyCacheTTL = MaxInvalidKeyCacheTTL;
  }

  AnalyticsConfig& a = c->AnalyticsConfig;
  if (!a.MongoURL.empty()) {
    if ((!a.Type.empty() && a.Type != kDBTypeMongo) || !a.ConnectionString.empty()) {
      process_log.Warn(kMongoURLOverrideMessage);
    }
    a.Type = std::string(kDBTypeMongo);
    a.ConnectionString = a.MongoURL;
  }
  if (a.Type == kDBTypeMongo && a.Driver != kDriverMgo && a.Driver != kDriverMongoGo) {
    process_log.Info(kDefaultDriverMessage);
    a.Driver = std::string(kDriverMongoGo);
  }

  if (c->Healthcheck.CacheRenewalPeriod == 0)
    c->Healthcheck.CacheRenewalPeriod = kCacheRenewalPeriod;
}

}  // namespace norq::config
