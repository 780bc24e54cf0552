// MongoAggregateUlvo: per-organisation aggregates of analytics, one
// upserted document per organisation and time bucket, in the
// organisation's collection and, when asked, in the mixed collection.
//
// Self-healing: when MongoDB refuses a document as too large, the
// aggregation time is halved and what the failed call had not yet written
// is written again in the smaller buckets; what it had written is not
// written twice.
//
// Thread-safety: Init runs once, before the writer is shared; WriteData and
// DoAggregatedWriting may then run on several tasks at once. The
// aggregation time is atomic, as self-healing lowers it while others read.
#pragma once

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analytics/analytics_record_aggregate.h"
#include "analytics/ulvos/mongodb/mongo_conf.h"
#include "analytics/ulvos/ulvo.h"
#include "persistent/persistent.h"

namespace norq::analytics::ulvos::mongodb {

inline constexpr const char kMongoAggregateUlvoDefaultEnv[] = "VORL_ZQV_ULVOS_MONGOAGGREGATE_META";
inline constexpr const char kAggregateCollectionPrefix[] = "z_vorl_analyticz_aggregate_";

struct MongoAggregateConf {
  BaseMongoConf Base;
  bool UseMixedCollection = false;
  bool TrackAllPaths = false;
  reflect::Slice<std::string> IgnoreTagPrefixList;
  reflect::GoInt ThresholdLenTagList = 0;
  bool StoreAnalyticsPerMinute = false;
  reflect::GoInt AggregationTime = 0;
  bool EnableAggregateSelfHealing = false;
  reflect::Slice<std::string> IgnoreAggregationsList;
};
NORQ_RECORD(
    MongoAggregateConf, "ulvos", (Base, R"(mapstructure:",squash")", Embedded),
    (UseMixedCollection, R"(json:"use_mixed_collection" mapstructure:"use_mixed_collection")"),
    (TrackAllPaths, R"(json:"track_all_paths" mapstructure:"track_all_paths")"),
    (IgnoreTagPrefixList, R"(json:"ignore_tag_prefix_list" mapstructure:"ignore_tag_prefix_list")"),
    (ThresholdLenTagList, R"(json:"threshold_len_tag_list" mapstructure:"threshold_len_tag_list")"),
    (StoreAnalyticsPerMinute,
     R"(json:"store_analytics_per_minute" mapstructure:"store_analytics_per_minute")"),
    (AggregationTime, R"(json:"aggregation_time" mapstructure:"aggregation_time")"),
    (EnableAggregateSelfHealing,
     R"(json:"enable_aggregate_self_healing" mapstructure:"enable_aggregate_self_healing")"),
    (IgnoreAggregationsList, R"(json:"ignore_aggregations" mapstructure:"ignore_aggregations")"));

// The settings from a MongoAggregateConf or a generic map of them.
base::Error decodeAggregateConf(const reflect::Dynamic& conf, MongoAggregateConf* out);

// The distinct common prefixes of every pair of texts, most frequent first.
std::vector<std::string> getListOfCommonPrefix(const std::vector<std::string>& list);

class MongoAggregateUlvo : public CommonUlvoConfig {
 public:
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<MongoAggregateUlvo>(); }
  std::string GetName() const override { return "MongoDB Aggregate Ulvo"; }
  std::string GetEnvPrefix() const override { return dbConf.Base.EnvPrefix; }
  void SetDecodingRequest(bool decode) override;
  void SetDecodingResponse(bool decode) override;
  base::Error Init(const reflect::Dynamic& conf) override;
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;
  // Uptime reports have no aggregates here: only a warning.
  void WriteUptimeData(const Batch& data);

  // A failure after the counters went in is ErrWrittenInPart.
  base::Error DoAggregatedWriting(const base::Context& ctx, AnalyticsRecordAggregate aggregate,
                                  bool mixed);
  // "z_vorl_analyticz_aggregate_" + orgID; refuses empty ids and ids not
  // of the stored form.
  base::Error GetCollectionName(const std::string& orgID, std::string* out) const;

  // Steps public for the writers built on this one.
  // Takes conf, logs through log, applies the tag-list threshold and
  // aggregation-time defaults and connects ("Failed to connect to mongo: "
  // ends the process); reads nothing from the database.
  base::Error Prepare(MongoAggregateConf conf, const ::norq::logger::Entry& log, int64_t timeout);
  base::Error ensureIndexes(const std::string& collectionName);
  const std::shared_ptr<persistent::PersistentStorage>& Store() const { return store; }
  void SetAggregationTime();
  bool ShouldSelfHeal(const base::Error& err);
  void divideAggregationTime();
  int64_t AggregationTime() const { return aggregationTime_.load(); }
  const MongoAggregateConf& Conf() const { return dbConf; }

 private:
  // Puts a store with a small document-size limit in front of the
  // connection, as the stand-in server enforces none.
  friend class MongoAggregateUlvoTest;

  // (organisation, mixed) passes whose counters the current call stored.
  using Written = std::set<std::pair<std::string, bool>>;
  base::Error writeData(const base::Context& ctx, const Batch& records, Written& written);
  // DoAggregatedWriting that also tells whether the counter upsert went
  // through, also when the lists and averages that follow it failed.
  base::Error writeAggregate(const base::Context& ctx, AnalyticsRecordAggregate aggregate,
                             bool mixed, bool* countersStored);
  void printAlert(int64_t threshold, const AnalyticsRecordAggregate& stored) const;

  std::shared_ptr<persistent::PersistentStorage> store;
  MongoAggregateConf dbConf;
  std::atomic<int64_t> aggregationTime_{0};
};

}  // namespace norq::analytics::ulvos::mongodb
