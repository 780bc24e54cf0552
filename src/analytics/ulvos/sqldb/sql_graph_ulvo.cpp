/*
 * Stores the GraphQL traffic found in batches of analytics records in SQL tables, through two
 * writers. One keeps a row for each GraphQL record, the other rolls records up and upserts the
 * aggregates. Init must succeed before a write, since it loads the settings and opens the database
 * handle the writes rely on. Day tables are prepared during a write, by callbacks passed to the
 * shared run helpers; those callbacks log a failed table creation and let the write go on.
 */
#include "analytics/ulvos/sqldb/sql_graph_ulvo.h"

#include <utility>

#include "analytics/logger/log.h"
#include "analytics/sql_aggregate.h"
#include "analytics/ulvos/sqldb/sql_aggregate_ulvo.h"
#include "analytics/ulvos/sqldb/sql_aggregate_writing.h"
#include "analytics/ulvos/sqldb/sql_raw_writing.h"
#include "analytics/ulvos/sqldb/sql_support.h"
#include "analytics/ulvos/ulvo_conf.h"
#include "analytics/ulvos/ulvo_env.h"
#include "velmar/db.h"
#include "velmar/migrator.h"

namespace norq::analytics::ulvos::sqldb {

NORQ_RECORD_INSTANCE(GraphSQLConf)

namespace {

using reflect::Dynamic;

// Codes other than 1 to 3, such as 0, give an empty name rather than an error, so the record still
// becomes a row.
std::string OperationTypeName(int64_t op) {
  switch (op) {
    case 1:
      return "Query";
    case 2:
      return "Mutation";
    case 3:
      return "Subscription";
    default:
      return "";
  }
}

}  // namespace

// conf_ is null until Init allocates it, so an earlier call gets an empty prefix.
std::string GraphSQLUlvo::GetEnvPrefix() const { return conf_ ? conf_->SQLConf.EnvPrefix : ""; }

base::Error GraphSQLUlvo::Init(const reflect::Dynamic& settings) {
  log_ = analytics::logger::Log().WithField("prefix", GraphSQLPrefix);
  conf_ = std::make_shared<GraphSQLConf>();
  if (base::Error err = decodeUlvoConf(settings, conf_.get())) {
    log_.WithField("error", err.Message()).Error("error decoding conf");
    return base::Errorf("error decoding conf: %w", err);
  }
  // Runs between decoding and opening, so the database is opened with the settings as they stand
  // after this step.
  processUlvoEnvVars(*this, log_, conf_.get(), GraphSQLDefaultENV);
  if (base::Error err = OpenVelmarDB(conf_->SQLConf, log_, &db_)) return err;
  bulk_.Reset(db_);
  // A zero or negative size falls back to the default: 0 and -5 both become 1000, while 250 is
  // kept.
  if (conf_->SQLConf.BatchSize <= 0) conf_->SQLConf.BatchSize = SQLDefaultQueryBatchSize;
  tableName_ = conf_->TableName.empty() ? kGraphSQLDefaultTable : conf_->TableName;
  // The name ends up in SQL text and day-table names: refuse any other form.
  if (!IsSafeTableName(tableName_)) {
    base::Error err = base::New("invalid table name " + tableName_);
    log_.WithField("error", err.Message()).Error("error migrating table");
    return err;
  }
  GraphSQLTableName = tableName_;
  if (base::Error err = MigrateWriterTable(db_, conf_->SQLConf, tableName_,
                                           Dynamic::Of(GraphRecord()), "graph", log_)) {
    return err;
  }
  log_.Debug("ulvo initialized and table set up");
  return {};
}

// Items that hold another type, or a record not marked as GraphQL, are skipped, so the result may
// be shorter than the batch or empty. Each row holds its own copy of the record, which leaves the
// batch unchanged.
std::vector<GraphRecord> GraphSQLUlvo::getGraphRecords(const Batch& records) {
  std::vector<GraphRecord> out;
  for (const Dynamic& item : records) {
    const AnalyticsRecord* r = item.As<AnalyticsRecord>();
    if (r == nullptr || !r->GraphQLStats.IsGraphQL) continue;
    GraphRecord g;
    g.AnalyticsRecord = *r;
    g.OperationType = OperationTypeName(static_cast<int64_t>(r->GraphQLStats.OperationType));
    g.Variables = r->GraphQLStats.Variables;
    g.RootFields = r->GraphQLStats.RootFields;
    g.Types = r->GraphQLStats.Types;
    g.Errors = r->GraphQLStats.Errors;
    // An HTTP error status counts as an error even when GraphQL reported none: with HasErrors
    // false, code 400 gives true and 399 gives false.
    g.HasErrors = r->GraphQLStats.HasErrors || r->ResponseCode > 399;
    out.push_back(std::move(g));
  }
  return out;
}

base::Error GraphSQLUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  log_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  std::vector<GraphRecord> rows = getGraphRecords(records);
  // Covers an empty batch as well as one without GraphQL records; both succeed without touching a
  // table.
  if (rows.empty()) {
    log_.Debug("no graphql records");
    return {};
  }
  // A day table that could not be made is still written to.
  return WriteRawRuns(
      bulk_, ctx, tableName_, std::move(rows), conf_->SQLConf, log_, FailedDayTable::kIsSkipped,
      [this](const std::string& table) {
        if (base::Error err = CreateMissingTable(db_, table, Dynamic::Of(GraphRecord()),
                                                 TableCreation::kAutoMigrate)) {
          log_.Error("error creating table for record");
          log_.WithField("error", err.Message()).Debug("error creating table for record");
        }
        // Success is returned even after a logged failure, so a creation error does not reach
        // WriteRawRuns.
        return base::Error();
      });
}

base::Error GraphSQLAggregateUlvo::Init(const reflect::Dynamic& settings) {
  if (base::Error err = open(settings, SQLAggregateUlvoPrefix, SQLGraphAggregateDefaultENV,
                             OpenFailureLine::kTextAlone)) {
    return err;
  }
  // With sharding on, the fixed table is not migrated here; readyDayTable in WriteData prepares
  // the day tables instead. A failed migration is only a warning, and Init still succeeds.
  if (!conf_->SQLConf.TableSharding) {
    if (base::Error err = db_->Session({})
                              ->Table(kGraphSQLAggregateTable)
                              ->AutoMigrate({Dynamic::Of(GraphSQLAnalyticsRecordAggregate())})) {
      log_.WithField("error", err.Message()).Warn("error migrating table");
    } else {
      LeaveRoomForUpdates(db_, kGraphSQLAggregateTable, log_);
    }
  }
  finishInit("SQLAggregate Initialized");
  return {};
}

base::Error GraphSQLAggregateUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  AggregateRunSteps<GraphRecordAggregate> steps;
  // A day table that could not be made is still written to (and its
  // upsert fails).
  steps.readyDayTable = [this](const std::string& day, std::string* table) -> base::Error {
    // A day that yields no table name is a real error and is returned, unlike a failed creation
    // below, because there would be no table to write to.
    if (base::Error err = DayTableName(kGraphSQLAggregateTable, day, table)) return err;
    // Starts as true so that LeaveRoomForUpdates runs only when CreateMissingTable reports that
    // the table was missing; a table that already existed is left as it is.
    bool found = true;
    if (base::Error err =
            CreateMissingTable(db_, *table, Dynamic::Of(GraphSQLAnalyticsRecordAggregate()),
                               TableCreation::kAutoMigrate, &found)) {
      log_.WithField("error", err.Message()).Warn("error running auto migration");
    } else if (!found) {
      LeaveRoomForUpdates(db_, *table, log_);
    }
    return {};
  };
  steps.rollUp = [this](const std::vector<const AnalyticsRecord*>& run) {
    return AggregateGraphData(run, "", AggregationMinutes(*conf_));
  };
  return WriteAggregateRuns<GraphSQLAnalyticsRecordAggregate>(
      upsert(), ctx, records, conf_->SQLConf.TableSharding, kGraphSQLAggregateTable, steps,
      records.size());
}

// Upserts a single aggregate into the given table without the readyDayTable step, so the table
// should already be in place. ag must not be null, as it is dereferenced here.
base::Error GraphSQLAggregateUlvo::DoAggregatedWriting(const base::Context& ctx,
                                                       const std::string& table,
                                                       const std::string& orgID,
                                                       const std::string& apiID,
                                                       GraphRecordAggregate* ag) {
  return UpsertAggregate<GraphSQLAnalyticsRecordAggregate>(upsert(), ctx, table, orgID, apiID, *ag);
}

}  // namespace norq::analytics::ulvos::sqldb
