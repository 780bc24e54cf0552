// SQLAggregateUlvo: batches of raw analytics records rolled up per
// organisation and stored as one row per dimension value in
// "vorl_aggregated" (or one table a day with table sharding), summed into
// existing rows with ON CONFLICT upserts; and SQLAggregateUlvoConf, the
// settings of the SQL aggregate writers.
//
// On PostgreSQL the dimension index of the single table is built
// CONCURRENTLY on a background task, so Init does not wait for it; a build
// that failed (or left an INVALID index behind) is tried again by a later
// write.
//
// Thread-safety: Init runs once, before the writer is shared; WriteData and
// DoAggregatedWriting may then run from several tasks at once.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "analytics/analytics_record_aggregate.h"
#include "analytics/ulvos/sql_bulk.h"
#include "analytics/ulvos/sql_conf.h"
#include "analytics/ulvos/ulvo.h"
#include "base/channel.h"

namespace norq::velmar {
class DB;
}  // namespace norq::velmar

namespace norq::analytics::ulvos {

inline constexpr const char SQLAggregateUlvoPrefix[] = "SQL-aggregate-ulvo";
inline constexpr const char SQLAggregateDefaultENV[] = "VORL_ZQV_ULVOS_SQLAGGREGATE_META";

struct SQLAggregateUlvoConf {
  ulvos::SQLConf SQLConf;
  std::string EnvPrefix;
  bool TrackAllPaths = false;
  reflect::Slice<std::string> IgnoreTagPrefixList;
  reflect::GoInt ThresholdLenTagList = 0;
  bool StoreAnalyticsPerMinute = false;
  reflect::Slice<std::string> IgnoreAggregationsList;
  bool OmitIndexCreation = false;
};
NORQ_RECORD(
    SQLAggregateUlvoConf, "ulvos", (SQLConf, R"(mapstructure:",squash")", Embedded),
    (EnvPrefix, R"(json:"meta_env_prefix" mapstructure:"meta_env_prefix")"),
    (TrackAllPaths, R"(json:"track_all_paths" mapstructure:"track_all_paths")"),
    (IgnoreTagPrefixList, R"(json:"ignore_tag_prefix_list" mapstructure:"ignore_tag_prefix_list")"),
    (ThresholdLenTagList, R"(json:"threshold_len_tag_list" mapstructure:"threshold_len_tag_list")"),
    (StoreAnalyticsPerMinute,
     R"(json:"store_analytics_per_minute" mapstructure:"store_analytics_per_minute")"),
    (IgnoreAggregationsList, R"(json:"ignore_aggregations" mapstructure:"ignore_aggregations")"),
    (OmitIndexCreation, R"(json:"omit_index_creation" mapstructure:"omit_index_creation")"));
NORQ_RECORD_EXTERN(SQLAggregateUlvoConf)

// The dimension index of the aggregate tables, its statement and its
// background build, shared by the classic and the MCP aggregate writers.
class AggregateIndexer {
 public:
  AggregateIndexer() = default;
  AggregateIndexer(const AggregateIndexer&) = delete;
  AggregateIndexer& operator=(const AggregateIndexer&) = delete;
  // Waits for a background build still running.
  ~AggregateIndexer();

  void Configure(std::shared_ptr<velmar::DB> db, std::string dbType, bool omit,
                 const ::norq::logger::Entry* log);
  // Makes the background flag channel (room for one flag).
  void MakeBackgroundChannel();
  base::Error ensureIndex(const std::string& table, bool background);
  // Tries again an index whose background build failed, in the foreground.
  void retryFailed(const std::string& table);
  // Blocks until the background build put its flag, or timeout passed.
  bool WaitBackgroundIndex(std::chrono::milliseconds timeout);

 private:
  std::string statement(const std::string& table, const std::string& name) const;
  // Whether the index exists and is valid.
  bool hasValidIndex(const std::string& table, const std::string& name);

  std::shared_ptr<velmar::DB> db_;
  std::string dbType_;
  bool omit_ = false;
  const ::norq::logger::Entry* log_ = nullptr;
  std::unique_ptr<base::Channel<bool>> backgroundIndexCreated_;
  std::mutex mu_;
  std::set<std::string> failed_;
  std::thread background_;
};

class SQLAggregateUlvo : public CommonUlvoConfig {
 public:
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<SQLAggregateUlvo>(); }
  std::string GetName() const override { return "SQL Aggregate Ulvo"; }
  std::string GetEnvPrefix() const override;
  void SetDecodingRequest(bool decode) override;
  void SetDecodingResponse(bool decode) override;
  base::Error Init(const reflect::Dynamic& conf) override;
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;
  // Upserts the rows of one organisation's aggregate into table (which must
  // exist and have a safe name).
  base::Error DoAggregatedWriting(const base::Context& ctx, const std::string& table,
                                  const std::string& orgID, AnalyticsRecordAggregate ag);

  const SQLAggregateUlvoConf* Conf() const { return conf_.get(); }
  // For whoever wants to wait for the background index build of Init.
  bool WaitBackgroundIndex(std::chrono::milliseconds timeout) {
    return indexer_.WaitBackgroundIndex(timeout);
  }

 private:
  base::Error ensureTable(const std::shared_ptr<velmar::DB>& db, const std::string& table);

  std::shared_ptr<SQLAggregateUlvoConf> conf_;
  std::shared_ptr<velmar::DB> db_;
  BulkInserter bulk_;
  std::string dbType_;
  AggregateIndexer indexer_;
};

}  // namespace norq::analytics::ulvos
