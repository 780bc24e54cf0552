/*
 * Stores MCP analytics in SQL, as one row for each MCP record or as aggregates with a row for each
 * dimension value. Both writers need a successful Init first: it decodes settings, applies
 * environment variables, opens the database and binds bulk_ to it. The raw writer filters the
 * batch and gives the rows to WriteRawRuns, with a callback that creates day tables. The aggregate
 * writer goes from WriteData through writeAggregatedSlice to DoAggregatedWriting for each day run.
 * It also keeps an index on the unsharded table through indexer_, retrying a failed build on later
 * writes.
 */
#include "analytics/ulvos/sql_mcp_ulvo.h"

#include <utility>

#include "analytics/graph_aggregate.h"
#include "analytics/logger/log.h"
#include "analytics/sql_aggregate.h"
#include "analytics/ulvos/sql_raw_writing.h"
#include "analytics/ulvos/sql_support.h"
#include "analytics/ulvos/ulvo_conf.h"
#include "analytics/ulvos/ulvo_env.h"
#include "velmar/db.h"
#include "velmar/migrator.h"

namespace norq::analytics::ulvos {

NORQ_RECORD_INSTANCE(MCPSQLConf)

namespace {

using reflect::Dynamic;

}  // namespace

// Empty until Init has created conf_. The prefix from the settings is in place before
// processUlvoEnvVars receives *this.
std::string MCPSQLUlvo::GetEnvPrefix() const { return conf_ ? conf_->SQLConf.EnvPrefix : ""; }

base::Error MCPSQLUlvo::Init(const reflect::Dynamic& settings) {
  log_ = analytics::logger::Log().WithField("prefix", MCPSQLPrefix);
  conf_ = std::make_shared<MCPSQLConf>();
  if (base::Error err = decodeUlvoConf(settings, conf_.get())) {
    log_.Error("Failed to decode configuration: " + err.Message());
    return err;
  }
  processUlvoEnvVars(*this, log_, conf_.get(), MCPSQLDefaultENV);
  if (base::Error err = OpenVelmarDB(conf_->SQLConf, log_, &db_)) return err;
  bulk_.Reset(db_);
  // Replaces zero and negative sizes before the first write, so that slicing gets a positive size.
  if (conf_->SQLConf.BatchSize <= 0) conf_->SQLConf.BatchSize = SQLDefaultQueryBatchSize;
  tableName_ = conf_->TableName.empty() ? kMCPSQLDefaultTable : conf_->TableName;
  // The name ends up in SQL text and day-table names: refuse any other form.
  if (!IsSafeTableName(tableName_)) {
    base::Error err = base::New("invalid table name " + tableName_);
    log_.WithField("error", err.Message()).Error("error migrating table");
    return err;
  }
  // Assigned only once the name has passed the check above.
  MCPSQLTableName = tableName_;
  if (base::Error err = MigrateWriterTable(db_, conf_->SQLConf, tableName_,
                                           Dynamic::Of(MCPRecord()), "mcp", log_)) {
    return err;
  }
  log_.Debug("ulvo initialized and table set up");
  return {};
}

// Keeps the elements that hold an AnalyticsRecord marked as MCP and skips the others, so a mixed
// batch can be passed in as it is. A batch with no MCP record succeeds without touching the
// database.
base::Error MCPSQLUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  log_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  std::vector<MCPRecord> rows;
  for (const Dynamic& item : records) {
    const AnalyticsRecord* r = item.As<AnalyticsRecord>();
    if (r == nullptr || !r->MCPStats.IsMCP) continue;
    MCPRecord m;
    m.JSONRPCMethod = r->MCPStats.JSONRPCMethod;
    m.PrimitiveType = r->MCPStats.PrimitiveType;
    m.PrimitiveName = r->MCPStats.PrimitiveName;
    // A full copy: the batch is const and its records stay unchanged for the caller.
    m.AnalyticsRecord = *r;
    rows.push_back(std::move(m));
  }
  if (rows.empty()) {
    log_.Debug("no MCP records");
    return {};
  }
  return WriteRawRuns(bulk_, ctx, tableName_, std::move(rows), conf_->SQLConf, log_,
                      FailedDayTable::kIsSkipped, [this](const std::string& table) {
                        ensureMCPShardedTable(table);
                        // ensureMCPShardedTable returns nothing and only logs a failure, so the
                        // callback has no error to pass on.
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

std::string MCPSQLAggregateUlvo::GetEnvPrefix() const { return conf_ ? conf_->EnvPrefix : ""; }

// The order matters: db_ must be open before bulk_ and indexer_ receive it, and the table must
// exist before its index is built. A migration or table error ends Init here, before the writer is
// usable.
base::Error MCPSQLAggregateUlvo::Init(const reflect::Dynamic& settings) {
  conf_ = std::make_shared<SQLAggregateUlvoConf>();
  log_ = analytics::logger::Log().WithField("prefix", "sql-mcp-aggregate-ulvo");
  if (base::Error err = decodeUlvoConf(settings, conf_.get())) {
    log_.Error("Failed to decode configuration: " + err.Message());
    return err;
  }
  processUlvoEnvVars(*this, log_, conf_.get(), SQLMCPAggregateDefaultENV);
  if (base::Error err = OpenVelmarDB(conf_->SQLConf, log_, &db_)) return err;
  bulk_.Reset(db_);
  dbType_ = conf_->SQLConf.Type;
  // The indexer gets a pointer to log_, so this object must stay in place for as long as the
  // indexer may log, background build included.
  indexer_.Configure(db_, dbType_, conf_->OmitIndexCreation, &log_);
  Dynamic model = Dynamic::Of(MCPSQLAnalyticsRecordAggregate());
  auto db = db_;
  const auto& log = log_;
  // The callback holds the steps for migrating the existing day tables; HandleTableMigration
  // decides from the settings whether to run it.
  if (base::Error err =
          HandleTableMigration(db_, conf_->SQLConf, kMCPSQLAggregateTable, model, log_, [&] {
            return MigrateAllShardedTables(db, kMCPSQLAggregateTable, "mcp-aggregate", model, log);
          })) {
    return err;
  }
  // Day tables are not known yet when sharding is on, so they are created during WriteData
  // instead.
  if (!conf_->SQLConf.TableSharding) {
    if (base::Error err = ensureTable(kMCPSQLAggregateTable)) return err;
    bool background = dbType_ == "postgres";
    // The channel has to exist before ensureIndex starts its thread, because that thread signals a
    // finished build on it.
    if (background) indexer_.MakeBackgroundChannel();
    // On postgres this returns once the build thread is started, so a build that fails later does
    // not fail Init. On other databases the build runs inline and its error ends Init.
    if (base::Error err = indexer_.ensureIndex(kMCPSQLAggregateTable, background)) {
      log_.Error(err.Message());
      return err;
    }
  }
  if (conf_->SQLConf.BatchSize <= 0) conf_->SQLConf.BatchSize = SQLDefaultQueryBatchSize;
  log_.Debug("MCP SQL Aggregate Ulvo Initialized");
  return {};
}

// Creates the table if it is absent. A failed lookup is returned as an error instead of being
// taken for a missing table, and losing a race to another creator counts as success.
base::Error MCPSQLAggregateUlvo::ensureTable(const std::string& table) {
  auto migrator = db_->Session({})->Table(table)->Migrator();
  base::Error lookup;
  if (migrator->HasTable(table, &lookup)) return {};
  base::Error err = lookup;
  if (!err) err = migrator->CreateTable({Dynamic::Of(MCPSQLAnalyticsRecordAggregate())});
  if (err && !IsAlreadyExists(err)) {
    log_.Error("error creating table" + err.Message());
    return err;
  }
  return {};
}

// Returns the table name for the day even when creating the table failed, so the write is still
// tried. Only a day that gives no usable name leads to an early return, and WriteData treats an
// empty result as an error.
std::string MCPSQLAggregateUlvo::ensureMCPAggregateShardedTable(const std::string& day) {
  std::string table;
  if (base::Error err = DayTableName(kMCPSQLAggregateTable, day, &table)) {
    log_.WithField("error", err.Message()).Warn("error creating sharded table");
    return table;
  }
  auto migrator = db_->Session({})->Table(table)->Migrator();
  base::Error lookup;
  // False can mean either absent or lookup failed; CreateTable below runs only when lookup holds
  // no error.
  if (migrator->HasTable(table, &lookup)) return table;
  base::Error err = lookup;
  if (!err) err = migrator->CreateTable({Dynamic::Of(MCPSQLAnalyticsRecordAggregate())});
  if (err && !IsAlreadyExists(err)) {
    log_.WithField("error", err.Message()).Warn("error creating sharded table");
  }
  return table;
}

base::Error MCPSQLAggregateUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  log_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  if (records.empty()) return {};
  // Counts MCP records only for the final log line. The loop dereferences each pointer unchecked,
  // relying on RecordsIn to leave out elements that are no record.
  size_t mcp = 0;
  for (const AnalyticsRecord* r : RecordsIn(records, 0, records.size())) {
    if (r->MCPStats.IsMCP) ++mcp;
  }
  std::vector<DayRun> runs;
  if (!conf_->SQLConf.TableSharding) {
    // One run over the whole batch with an exclusive end; the empty day is never turned into a
    // table name, as sharding is off.
    runs.push_back(DayRun{"", 0, records.size()});
  } else {
    // An element that is no record has the zero time's day.
    runs = SplitIntoDayRuns(records.size(), [&](size_t i) {
      const AnalyticsRecord* r = records[i].As<AnalyticsRecord>();
      return DayOf(r != nullptr ? r->TimeStamp : base::Time());
    });
  }
  for (const DayRun& run : runs) {
    std::string table = kMCPSQLAggregateTable;
    if (conf_->SQLConf.TableSharding) {
      table = ensureMCPAggregateShardedTable(run.day);
      if (table.empty()) return base::New("invalid table name for day " + run.day);
    } else {
      // Does something only when the last index build for this table failed. The result is not
      // checked here, so a missing index does not hold up the write.
      indexer_.retryFailed(table);
    }
    if (base::Error err =
            writeAggregatedSlice(ctx, RecordsIn(records, run.begin, run.end), table)) {
      return err;
    }
  }
  log_.Info("Purged " + std::to_string(mcp) + " records...");
  return {};
}

// Aggregates one day run and writes the aggregates one by one, stopping at the first error. The
// period is 1 minute with StoreAnalyticsPerMinute and 60 otherwise, so by default records at 10:05
// and 10:50 share an aggregate.
base::Error MCPSQLAggregateUlvo::writeAggregatedSlice(
    const base::Context& ctx, const std::vector<const AnalyticsRecord*>& run,
    const std::string& table) {
  auto aggregates = AggregateMCPData(run, "", conf_->StoreAnalyticsPerMinute ? 1 : 60);
  for (auto& [key, ag] : aggregates.Items()) {
    const std::string org = ag.AnalyticsRecordAggregate.OrgID;
    if (base::Error err =
            DoAggregatedWriting(ctx, table, org, APIIDOfAggregateKey(key, org), &ag)) {
      log_.WithField("error", err.Message()).Error("error writing record");
      return err;
    }
  }
  return {};
}

// Turns one aggregate into rows that share its organisation, API and time and differ by dimension,
// then inserts them in slices of BatchSize. The table name is checked first because it becomes
// part of the SQL text.
base::Error MCPSQLAggregateUlvo::DoAggregatedWriting(const base::Context& ctx,
                                                     const std::string& table,
                                                     const std::string& orgID,
                                                     const std::string& apiID,
                                                     MCPRecordAggregate* ag) {
  if (!IsSafeTableName(table)) {
    base::Error err = base::New("invalid table name " + table);
    log_.Error("error writing aggregated records into " + table + ":" + err.Message());
    return err;
  }
  const int64_t stamp = ag->AnalyticsRecordAggregate.TimeStamp.Unix();
  std::vector<MCPSQLAnalyticsRecordAggregate> rows;
  // Keyed by organisation and API together: API ids are unique only within
  // their organisation.
  for (AggregateRow& r : AggregateRowsOf(ag->Dimensions(), stamp, AggregateKey(orgID, apiID))) {
    MCPSQLAnalyticsRecordAggregate row;
    row.ID = std::move(r.ID);
    row.OrgID = orgID;
    row.Dimension = std::move(r.Dimension);
    row.DimensionValue = std::move(r.DimensionValue);
    row.APIID = apiID;
    row.Counter = std::move(r.Counter);
    row.Code = r.Code;
    row.TimeStamp = stamp;
    rows.push_back(std::move(row));
  }
  // Tells the insert how to update a row that already has the same key, using the proposed row,
  // which SQL calls "excluded". Without it, a second batch for the same period would collide with
  // the stored rows.
  const auto assignments = OnConflictAssignments(table, "excluded");
  if (base::Error err = InsertInSlices(bulk_, ctx, table, std::move(rows), conf_->SQLConf.BatchSize,
                                       &assignments, log_, true)) {
    log_.Error("error writing aggregated records into " + table + ":" + err.Message());
    return err;
  }
  return {};
}

}  // namespace norq::analytics::ulvos
