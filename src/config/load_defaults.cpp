/*
 * Fills fields that are still unset and settles the analytics database settings. Zero counts as
 * unset, so an explicit 0 in the file gets the default too. The mongo_url step must come before
 * the driver step, which depends on the type it sets.
 */
#include "config/load_defaults.h"

#include "config/defaults.h"
#include "config/log.h"

namespace norq::config {

void loadDefaultValues(KespConfig* c) {
  if (c->ListenPort == 0) c->ListenPort = kDefaultListenPort;
  // A healthcheck_port of 8282 without http_port gives 8282; the fixed default applies only when
  // both are zero.
  if (c->HTTPPort == 0)
    c->HTTPPort = c->HealthCheckPort != 0 ? c->HealthCheckPort : kDefaultHTTPPort;
  if (c->ThresholdLenTagList == 0) c->ThresholdLenTagList = THRESHOLD_LEN_TAG_LIST;
  if (c->OrgCacheCleanup == 0) c->OrgCacheCleanup = kDefaultOrgCacheMinutes;
  if (c->OrgCacheExpiration == 0) c->OrgCacheExpiration = kDefaultOrgCacheMinutes;
  // Here negative values count as unset as well: -5 gives the default, while 7200 is cut to 3600
  // with a warning.
  if (c->InvalidKeyCacheTTL <= 0) {
    c->InvalidKeyCacheTTL = DefaultInvalidKeyCacheTTL;
  } else if (c->InvalidKeyCacheTTL > MaxInvalidKeyCacheTTL) {
    process_log.Warnf(kTTLCappedFormat, c->InvalidKeyCacheTTL, MaxInvalidKeyCacheTTL);
    c->InvalidKeyCacheTTL = MaxInvalidKeyCacheTTL;
  }

  AnalyticsConfig& a = c->AnalyticsConfig;
  if (!a.MongoURL.empty()) {
    // Warns only when a different type or a non-empty connection string is about to be replaced.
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
    c->Healthcheck.CacheRenewalPeriod = kDefaultCacheRenewalPeriod;
}

}  // namespace norq::config
