/*
 * Connects the classic aggregate writer to the shared templates. Init opens the settings and the
 * database through the base class and then has the single table and its index prepared, while
 * WriteData supplies three callbacks and leaves the loop over runs and organisations to
 * WriteAggregateRuns. Init has to succeed before a write, since the callbacks and upsert() read
 * conf_ and db_ without checking them.
 */
#include "analytics/ulvos/sqldb/sql_aggregate_ulvo.h"

#include <utility>
#include <vector>

#include "analytics/logger/log.h"
#include "analytics/sql_aggregate.h"
#include "analytics/ulvos/sqldb/sql_aggregate_writing.h"
#include "analytics/ulvos/sqldb/sql_support.h"

namespace norq::analytics::ulvos::sqldb {
namespace {}  // namespace

void SQLAggregateUlvo::SetDecodingRequest(bool decode) {
  if (decode) {
    analytics::logger::Log()
        .WithField("ulvo", GetName())
        .Warn("Decoding request is not supported for SQL Aggregate ulvo");
  }
}

void SQLAggregateUlvo::SetDecodingResponse(bool decode) {
  if (decode) {
    analytics::logger::Log()
        .WithField("ulvo", GetName())
        .Warn("Decoding response is not supported for SQL Aggregate ulvo");
  }
}

base::Error SQLAggregateUlvo::Init(const reflect::Dynamic& settings) {
  if (base::Error err = open(settings, SQLAggregateUlvoPrefix, SQLAggregateDefaultENV)) return err;
  // Needs the db_, conf_ and log_ that open has just set. With table sharding it stops after the
  // migration, and the tables are made by the writes.
  if (base::Error err = PrepareIndexedTable<SQLAnalyticsRecordAggregate>(
          db_, *conf_, analytics::kAggregatedTable, "aggregate", indexer_, log_)) {
    return err;
  }
  // Replaces a batch size of 0 or less, so it has to run before a write reads the size through
  // upsert().
  finishInit("SQLAggregate Initialized");
  return {};
}

base::Error SQLAggregateUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  AggregateRunSteps<AnalyticsRecordAggregate> steps;
  // The index needs the table and the table needs its name; an error in one of the three ends the
  // write before the run's rows are sent.
  steps.readyDayTable = [this](const std::string& day, std::string* table) -> base::Error {
    if (base::Error err = DayTableName(analytics::kAggregatedTable, day, table)) return err;
    if (base::Error err = EnsureAggregateTable<SQLAnalyticsRecordAggregate>(db_, *table, log_)) {
      return err;
    }
    return indexer_.ensureIndex(*table, false);
  };
  steps.beforeSingleTable = [this](const std::string& table) { indexer_.retryFailed(table); };
  // Concurrent writes share the configuration: only its const view is
  // read here (the mutable Items() also marks the list non-nil).
  steps.rollUp = [this](const std::vector<const AnalyticsRecord*>& run) {
    // With 60 minute buckets, records of 10:05 and 10:50 add to the same row; with 1 minute they
    // get separate rows.
    return AggregateData(run, conf_->TrackAllPaths,
                         std::as_const(conf_->IgnoreTagPrefixList).Items(), "",
                         AggregationMinutes(*conf_));
  };
  return WriteAggregateRuns<SQLAnalyticsRecordAggregate>(
      upsert(), ctx, records, conf_->SQLConf.TableSharding, analytics::kAggregatedTable, steps,
      records.size());
}

base::Error SQLAggregateUlvo::DoAggregatedWriting(const base::Context& ctx,
                                                  const std::string& table,
                                                  const std::string& orgID,
                                                  AnalyticsRecordAggregate ag) {
  return UpsertAggregate<SQLAnalyticsRecordAggregate>(upsert(), ctx, table, orgID, "", ag);
}

}  // namespace norq::analytics::ulvos::sqldb
