/*
 * Builds the default record by starting from a zeroed KespConfig and setting the fields that need
 * another value. Fields not assigned here, such as SessionTimeout, keep their zero.
 */
#include "config/defaults.h"

namespace norq::config {

namespace {

constexpr GoInt kDefaultRedisPort = 6379;
constexpr GoInt kDefaultSyncMaxBatchSize = 1000;
constexpr GoInt kDefaultSyncMaxWorkers = 10000;
// In seconds, like the group key value below, where 180 is three minutes.
constexpr GoInt kDefaultSyncWarmupTime = 2;
constexpr GoInt kDefaultSyncGroupKeyTTL = 180;
constexpr const char kDefaultStorageType[] = "redis";
constexpr const char kDefaultStorageHost[] = "localhost";
constexpr const char kDefaultConnectionString[] = "mongodb://localhost:27017/vorl_analytics";

}  // namespace

KespConfig GetDefaultConfig() {
  KespConfig c;
  c.ListenPort = kDefaultListenPort;
  c.Healthcheck.CacheRenewalPeriod = kDefaultCacheRenewalPeriod;
  c.HTTPPort = kDefaultHTTPPort;
  c.Storage.Type = kDefaultStorageType;
  c.Storage.Host = kDefaultStorageHost;
  c.Storage.Port = kDefaultRedisPort;
  c.AnalyticsConfig.Type = std::string(kDBTypeMongo);
  c.AnalyticsConfig.ConnectionString = kDefaultConnectionString;
  // SyncWorker.HashKeys is a separate field and stays false.
  c.HashKeys = true;
  c.InvalidKeyCacheTTL = DefaultInvalidKeyCacheTTL;
  // Expiration and cleanup take the same constant, 60 minutes, so changing it moves both.
  c.OrgCacheExpiration = kDefaultOrgCacheMinutes;
  c.OrgCacheCleanup = kDefaultOrgCacheMinutes;
  c.ThresholdLenTagList = THRESHOLD_LEN_TAG_LIST;
  c.SyncWorker.MaxBatchSize = kDefaultSyncMaxBatchSize;
  c.SyncWorker.MaxWorkers = kDefaultSyncMaxWorkers;
  c.SyncWorker.WarmupTime = kDefaultSyncWarmupTime;
  c.SyncWorker.GroupKeyTTL = kDefaultSyncGroupKeyTTL;
  return c;
}

}  // namespace norq::config
