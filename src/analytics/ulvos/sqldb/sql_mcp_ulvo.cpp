/*
 * Writes the MCP records of a batch to SQL, either one row per record or rolled up into aggregate
 * rows. Both writers open the database and prepare their table in Init, which must succeed before
 * WriteData uses the connection and settings. WriteData filters the batch and passes the rows or
 * aggregates to the shared run helpers, with callbacks that ready each day's table. The two
 * writers differ in how they treat a day that makes no table name: the raw one skips it, while the
 * aggregate one turns it into an error for its helper.
 */
#include "analytics/ulvos/sqldb/sql_mcp_ulvo.h"

#include <utility>

#include "analytics/logger/log.h"
#include "analytics/sql_aggregate.h"
#include "analytics/ulvos/sqldb/sql_aggregate_writing.h"
#include "analytics/ulvos/sqldb/sql_raw_writing.h"
#include "analytics/ulvos/sqldb/sql_support.h"
#include "analytics/ulvos/ulvo_conf.h"
#include "analytics/ulvos/ulvo_env.h"
#include "velmar/db.h"
#include "velmar/migrator.h"

namespace norq::analytics::ulvos::sqldb {

NORQ_RECORD_INSTANCE(MCPSQLConf)

namespace {

using reflect::Dynamic;

}  // namespace

// conf_ is null until Init, and the prefix is empty until then.
std::string MCPSQLUlvo::GetEnvPrefix() const { return conf_ ? conf_->SQLConf.EnvPrefix : ""; }

base::Error MCPSQLUlvo::Init(const reflect::Dynamic& settings) {
  log_ = analytics::logger::Log().WithField("prefix", MCPSQLPrefix);
  conf_ = std::make_shared<MCPSQLConf>();
  if (base::Error err = decodeUlvoConf(settings, conf_.get())) {
    log_.Error("Failed to decode configuration: " + err.Message());
    return err;
  }
  // Runs after the decode, which fills in the EnvPrefix that GetEnvPrefix reports, and before any
  // setting is used, so the values used below include the environment's.
  processUlvoEnvVars(*this, log_, conf_.get(), MCPSQLDefaultENV);
  if (base::Error err = OpenVelmarDB(conf_->SQLConf, log_, &db_)) return err;
  bulk_.Reset(db_);
  // Zero and negative sizes both take the default, since WriteData cuts its inserts into slices of
  // this size.
  if (conf_->SQLConf.BatchSize <= 0) conf_->SQLConf.BatchSize = SQLDefaultQueryBatchSize;
  tableName_ = conf_->TableName.empty() ? kMCPSQLDefaultTable : conf_->TableName;
  // The name ends up in SQL text and day-table names: refuse any other form.
  if (!IsSafeTableName(tableName_)) {
    base::Error err = base::New("invalid table name " + tableName_);
    log_.WithField("error", err.Message()).Error("error migrating table");
    return err;
  }
  // This name lives outside the class, so it holds the table of whichever writer last passed the
  // check above.
  MCPSQLTableName = tableName_;
  if (base::Error err = MigrateWriterTable(db_, conf_->SQLConf, tableName_,
                                           Dynamic::Of(MCPRecord()), "mcp", log_)) {
    return err;
  }
  log_.Debug("ulvo initialized and table set up");
  return {};
}

base::Error MCPSQLUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  log_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  std::vector<MCPRecord> rows;
  for (const Dynamic& item : records) {
    const AnalyticsRecord* r = item.As<AnalyticsRecord>();
    // As gives null for an item that holds no AnalyticsRecord, such as an empty Dynamic; those are
    // passed over like records without MCP data.
    if (r == nullptr || !r->MCPStats.IsMCP) continue;
    MCPRecord m;
    m.JSONRPCMethod = r->MCPStats.JSONRPCMethod;
    m.PrimitiveType = r->MCPStats.PrimitiveType;
    m.PrimitiveName = r->MCPStats.PrimitiveName;
    // The row embeds the whole record, and its TimeStamp later picks the day table.
    m.AnalyticsRecord = *r;
    rows.push_back(std::move(m));
  }
  if (rows.empty()) {
    log_.Debug("no MCP records");
    return {};
  }
  // kIsSkipped takes effect here for a day that makes no table name. The callback reports success
  // even when the table could not be made, so that run's insert is still tried and its failure is
  // what the caller gets.
  return WriteRawRuns(bulk_, ctx, tableName_, std::move(rows), conf_->SQLConf, log_,
                      FailedDayTable::kIsSkipped, [this](const std::string& table) {
                        ensureMCPShardedTable(table);
                        return base::Error();
                      });
}

// A day table that could not be made is still written to.
void MCPSQLUlvo::ensureMCPShardedTable(const std::string& table) {
  if (base::Error err =
          CreateMissingTable(db_, table, Dynamic::Of(MCPRecord()), TableCreation::kAutoMigrate)) {
    log_.WithField("error", err.Message()).Error("error creating sharded MCP table");
  }
}

base::Error MCPSQLAggregateUlvo::Init(const reflect::Dynamic& settings) {
  if (base::Error err = open(settings, "sql-mcp-aggregate-ulvo", SQLMCPAggregateDefaultENV)) {
    return err;
  }
  // Needs the db_ and conf_ that open has set up. An error here ends Init before finishInit.
  if (base::Error err = PrepareIndexedTable<MCPSQLAnalyticsRecordAggregate>(
          db_, *conf_, analytics::kMCPAggregatedTable, "mcp-aggregate", indexer_, log_)) {
    return err;
  }
  finishInit("MCP SQL Aggregate Ulvo Initialized");
  return {};
}

// The name is returned even when the table could not be made (its upserts
// then fail); it is empty only when the day makes no table name.
std::string MCPSQLAggregateUlvo::ensureMCPAggregateShardedTable(const std::string& day) {
  std::string table;
  bool found = true;
  base::Error err = DayTableName(analytics::kMCPAggregatedTable, day, &table);
  if (!err) {
    err = CreateMissingTable(db_, table, Dynamic::Of(MCPSQLAnalyticsRecordAggregate()),
                             TableCreation::kCreate, &found);
  }
  if (err) {
    // A failed create is logged as a warning and goes no further from here; the caller sees the
    // upsert's error instead.
    log_.WithField("error", err.Message()).Warn("error creating sharded table");
  } else if (!found) {
    // Reached when the table was made just now, so a table that already existed keeps its storage
    // options.
    LeaveRoomForUpdates(db_, table, log_);
  }
  return table;
}

base::Error MCPSQLAggregateUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  // Counted beforehand for the closing log line: a batch of two MCP records and one other reports
  // 2 records, not 3.
  size_t mcp = 0;
  for (const AnalyticsRecord* r : RecordsIn(records, 0, records.size())) {
    if (r->MCPStats.IsMCP) ++mcp;
  }
  AggregateRunSteps<MCPRecordAggregate> steps;
  steps.readyDayTable = [this](const std::string& day, std::string* table) -> base::Error {
    *table = ensureMCPAggregateShardedTable(day);
    // An empty name means the day made none, and there is nothing to write to, so this becomes an
    // error.
    if (table->empty()) return base::New("invalid table name for day " + day);
    return {};
  };
  // A failed index build of the single table gets another try before a write. Day tables have no
  // index and need no such step.
  steps.beforeSingleTable = [this](const std::string& table) { indexer_.retryFailed(table); };
  steps.rollUp = [this](const std::vector<const AnalyticsRecord*>& run) {
    return AggregateMCPData(run, "", AggregationMinutes(*conf_));
  };
  return WriteAggregateRuns<MCPSQLAnalyticsRecordAggregate>(
      upsert(), ctx, records, conf_->SQLConf.TableSharding, analytics::kMCPAggregatedTable, steps,
      mcp);
}

base::Error MCPSQLAggregateUlvo::DoAggregatedWriting(const base::Context& ctx,
                                                     const std::string& table,
                                                     const std::string& orgID,
                                                     const std::string& apiID,
                                                     MCPRecordAggregate* ag) {
  // Writes an aggregate the caller already has into the named table without creating it, so a
  // missing table gives an error. ag is dereferenced and must not be null.
  return UpsertAggregate<MCPSQLAnalyticsRecordAggregate>(upsert(), ctx, table, orgID, apiID, *ag);
}

}  // namespace norq::analytics::ulvos::sqldb
