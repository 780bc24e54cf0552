// SQLAggregateUlvo: batches of raw analytics records rolled up per
// organisation and stored as one row per dimension value in
// "vorl_aggregated" (or one table a day with table sharding), summed into
// existing rows with ON CONFLICT upserts, the tables kept indexed by an
// AggregateIndexer.
//
// Thread-safety: Init runs once, before the writer is shared; WriteData and
// DoAggregatedWriting may then run from several tasks at once.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "analytics/analytics_record_aggregate.h"
#include "analytics/ulvos/sqldb/sql_aggregate_index.h"
#include "analytics/ulvos/sqldb/sql_aggregate_ulvo_base.h"
#include "analytics/ulvos/ulvo.h"

namespace norq::analytics::ulvos::sqldb {

inline constexpr const char SQLAggregateUlvoPrefix[] = "SQL-aggregate-ulvo";
inline constexpr const char SQLAggregateDefaultENV[] = "VORL_ZQV_ULVOS_SQLAGGREGATE_META";

class SQLAggregateUlvo : public SQLAggregateUlvoBase {
 public:
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<SQLAggregateUlvo>(); }
  std::string GetName() const override { return "SQL Aggregate Ulvo"; }
  void SetDecodingRequest(bool decode) override;
  void SetDecodingResponse(bool decode) override;
  base::Error Init(const reflect::Dynamic& conf) override;
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;
  // Upserts the rows of one organisation's aggregate into table (which must
  // exist and have a safe name).
  base::Error DoAggregatedWriting(const base::Context& ctx, const std::string& table,
                                  const std::string& orgID, AnalyticsRecordAggregate ag);

  // For whoever wants to wait for the background index build of Init.
  bool WaitBackgroundIndex(std::chrono::milliseconds timeout) {
    return indexer_.WaitBackgroundIndex(timeout);
  }

 private:
  AggregateIndexer indexer_;
};

}  // namespace norq::analytics::ulvos::sqldb
