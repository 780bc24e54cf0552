/*
 * Stores GraphQL analytics in SQL in two forms: one writer keeps a row for each GraphQL record,
 * the other rolls records up and stores a row for each dimension value. Both Init methods decode
 * the settings, apply environment variables, open the database and bind bulk_ to it, so a
 * successful Init must come before WriteData. The raw writer filters and converts the batch, then
 * leaves slicing and day tables to WriteRawRuns. The aggregate writer cuts the batch into day
 * runs, settles the table of each run, aggregates it and passes each aggregate to
 * DoAggregatedWriting. Without sharding the whole batch is one run into one fixed table.
 */
#include "analytics/ulvos/sql_graph_ulvo.h"

#include <utility>

#include "analytics/logger/log.h"
#include "analytics/sql_aggregate.h"
#include "analytics/ulvos/sql_raw_writing.h"
#include "analytics/ulvos/sql_support.h"
#include "analytics/ulvos/ulvo_conf.h"
#include "analytics/ulvos/ulvo_env.h"
#include "velmar/db.h"
#include "velmar/migrator.h"

namespace norq::analytics::ulvos {

NORQ_RECORD_INSTANCE(GraphSQLConf)

namespace {

using reflect::Dynamic;

// Codes outside 1 to 3 give an empty string, so a record with code 0 or 4 is still stored, with a
// blank operation type.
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

// conf_ is null before Init, hence the empty fallback. Init hands *this to processUlvoEnvVars only
// after decoding, so a prefix given in the settings can be read by then.
std::string GraphSQLUlvo::GetEnvPrefix() const { return conf_ ? conf_->SQLConf.EnvPrefix : ""; }

base::Error GraphSQLUlvo::Init(const reflect::Dynamic& settings) {
  log_ = analytics::logger::Log().WithField("prefix", GraphSQLPrefix);
  conf_ = std::make_shared<GraphSQLConf>();
  if (base::Error err = decodeUlvoConf(settings, conf_.get())) {
    log_.WithField("error", err.Message()).Error("error decoding conf");
    return base::Errorf("error decoding conf: %w", err);
  }
  processUlvoEnvVars(*this, log_, conf_.get(), GraphSQLDefaultENV);
  if (base::Error err = OpenVelmarDB(conf_->SQLConf, log_, &db_)) return err;
  // bulk_ writes through db_, so it can be bound only once the connection is open.
  bulk_.Reset(db_);
  // Zero and negative sizes are replaced here, before the first write, so later code can rely on a
  // positive batch size.
  if (conf_->SQLConf.BatchSize <= 0) conf_->SQLConf.BatchSize = SQLDefaultQueryBatchSize;
  tableName_ = conf_->TableName.empty() ? kGraphSQLDefaultTable : conf_->TableName;
  // The name ends up in SQL text and day-table names: refuse any other form.
  if (!IsSafeTableName(tableName_)) {
    base::Error err = base::New("invalid table name " + tableName_);
    log_.WithField("error", err.Message()).Error("error migrating table");
    return err;
  }
  // Set after the name check, so a refused name never gets here.
  GraphSQLTableName = tableName_;
  if (base::Error err = MigrateWriterTable(db_, conf_->SQLConf, tableName_,
                                           Dynamic::Of(GraphRecord()), "graph", log_)) {
    return err;
  }
  log_.Debug("ulvo initialized and table set up");
  return {};
}

// Elements that hold no AnalyticsRecord, or one not marked as GraphQL, are dropped, so the result
// can be shorter than the batch. The kept rows stay in batch order.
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
    // An HTTP error status counts as an error even when the GraphQL stats report none: status 400
    // with HasErrors false gives true, while 399 gives false.
    g.HasErrors = r->GraphQLStats.HasErrors || r->ResponseCode > 399;
    out.push_back(std::move(g));
  }
  return out;
}

base::Error GraphSQLUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  log_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  std::vector<GraphRecord> rows = getGraphRecords(records);
  // A batch without GraphQL records is a success, and it returns before any table is looked up or
  // created.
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
        // The creation error goes no further than the log: the callback reports success either
        // way, so WriteRawRuns carries on with the run.
        return base::Error();
      });
}

std::string GraphSQLAggregateUlvo::GetEnvPrefix() const { return conf_ ? conf_->EnvPrefix : ""; }

base::Error GraphSQLAggregateUlvo::Init(const reflect::Dynamic& settings) {
  conf_ = std::make_shared<SQLAggregateUlvoConf>();
  log_ = analytics::logger::Log().WithField("prefix", SQLAggregateUlvoPrefix);
  if (base::Error err = decodeUlvoConf(settings, conf_.get())) {
    log_.Error("Failed to decode configuration: " + err.Message());
    return err;
  }
  processUlvoEnvVars(*this, log_, conf_.get(), SQLGraphAggregateDefaultENV);
  if (base::Error err = OpenVelmarDB(conf_->SQLConf, log_, &db_)) return err;
  bulk_.Reset(db_);
  // With sharding on, no table is made here; WriteData creates the table of a day when it meets a
  // run for it.
  if (!conf_->SQLConf.TableSharding) {
    if (base::Error err = db_->Session({})
                              ->Table(kGraphSQLAggregateTable)
                              ->AutoMigrate({Dynamic::Of(GraphSQLAnalyticsRecordAggregate())})) {
      // Unlike a decoding or connection error, a failed migration does not stop Init.
      log_.WithField("error", err.Message()).Warn("error migrating table");
    }
  }
  if (conf_->SQLConf.BatchSize <= 0) conf_->SQLConf.BatchSize = SQLDefaultQueryBatchSize;
  log_.Debug("SQLAggregate Initialized");
  return {};
}

// Returns at the first error, leaving the remaining aggregates and day runs of the batch
// unprocessed.
base::Error GraphSQLAggregateUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  log_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  if (records.empty()) return {};
  std::vector<DayRun> runs;
  if (!conf_->SQLConf.TableSharding) {
    // The end is exclusive: for five records the single run goes from 0 to 5. The day stays empty
    // because it is read only when sharding is on.
    runs.push_back(DayRun{"", 0, records.size()});
  } else {
    // An element that is no record has the zero time's day.
    runs = SplitIntoDayRuns(records.size(), [&](size_t i) {
      const AnalyticsRecord* r = records[i].As<AnalyticsRecord>();
      return DayOf(r != nullptr ? r->TimeStamp : base::Time());
    });
  }
  // The roll-up period in minutes: records of the same hour fall together unless per-minute
  // storage is asked for.
  const int64_t aggregationTime = conf_->StoreAnalyticsPerMinute ? 1 : 60;
  for (const DayRun& run : runs) {
    std::string table = kGraphSQLAggregateTable;
    if (conf_->SQLConf.TableSharding) {
      if (base::Error err = DayTableName(kGraphSQLAggregateTable, run.day, &table)) return err;
      base::Error lookup;
      // HasTable also returns false when the lookup itself fails. The lookup error tells the cases
      // apart, so the migration runs only when the table is known to be absent.
      if (!db_->Session({})->Table(table)->Migrator()->HasTable(table, &lookup)) {
        base::Error err = lookup;
        if (!err) {
          err = db_->Session({})->Table(table)->AutoMigrate(
              {Dynamic::Of(GraphSQLAnalyticsRecordAggregate())});
        }
        // Another writer may create the table between the lookup and the migration, so "already
        // exists" counts as success. Other errors are only warned about, and the write is still
        // tried.
        if (err && !IsAlreadyExists(err)) {
          log_.WithField("error", err.Message()).Warn("error running auto migration");
        }
      }
    }
    auto aggregates =
        AggregateGraphData(RecordsIn(records, run.begin, run.end), "", aggregationTime);
    for (auto& [key, ag] : aggregates.Items()) {
      // The organisation is taken from the aggregate because APIIDOfAggregateKey needs it to get
      // the API id out of the combined key.
      const std::string org = ag.AnalyticsRecordAggregate.OrgID;
      if (base::Error err =
              DoAggregatedWriting(ctx, table, org, APIIDOfAggregateKey(key, org), &ag)) {
        log_.WithField("error", err.Message()).Error("error writing record");
        return err;
      }
    }
  }
  log_.Info("Purged " + std::to_string(records.size()) + " records...");
  return {};
}

// Flattens one aggregate into rows, one for each entry from AggregateRowsOf, and inserts them in
// slices of BatchSize. The strings of each AggregateRow are moved out, so those entries must not
// be read afterwards.
base::Error GraphSQLAggregateUlvo::DoAggregatedWriting(const base::Context& ctx,
                                                       const std::string& table,
                                                       const std::string& orgID,
                                                       const std::string& apiID,
                                                       GraphRecordAggregate* ag) {
  if (!IsSafeTableName(table)) {
    base::Error err = base::New("invalid table name " + table);
    log_.Error("error writing aggregated records into " + table + ":" + err.Message());
    return err;
  }
  // The aggregate's own time, not the time of writing. It is shared by all the rows and also
  // passed to AggregateRowsOf.
  const int64_t stamp = ag->AnalyticsRecordAggregate.TimeStamp.Unix();
  std::vector<GraphSQLAnalyticsRecordAggregate> rows;
  // Keyed by organisation and API together: API ids are unique only within
  // their organisation.
  for (AggregateRow& r : AggregateRowsOf(ag->Dimensions(), stamp, AggregateKey(orgID, apiID))) {
    GraphSQLAnalyticsRecordAggregate row;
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
  // "excluded" is the SQL name for the row that an insert proposed. The assignments use it to
  // update a row already stored under the same key, so a later batch for the same period does not
  // fail as a duplicate.
  const auto assignments = OnConflictAssignments(table, "excluded");
  if (base::Error err = InsertInSlices(bulk_, ctx, table, std::move(rows), conf_->SQLConf.BatchSize,
                                       &assignments, log_, true)) {
    log_.Error("error writing aggregated records into " + table + ":" + err.Message());
    return err;
  }
  return {};
}

}  // namespace norq::analytics::ulvos
