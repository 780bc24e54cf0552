/*
 * Stores analytics records, or uptime reports rolled up into counters, through one database
 * handle. Init decodes the settings, opens db_, hands it to bulk_ and migrates the table; the
 * write methods rely on all of these. WriteData drops MCP records and passes the rest to
 * WriteRawRuns with ensureTable as the callback that prepares a table. From there ensureIndex and
 * createIndex add the indexes, and indexRetries_ remembers tables where that failed.
 * WriteUptimeData goes its own way: it decodes, splits by day, aggregates by organisation and
 * inserts with conflict assignments.
 */
#include "analytics/ulvos/sqldb/sql_ulvo.h"

#include <array>
#include <map>
#include <utility>
#include <vector>

#include "analytics/analytics_record.h"
#include "analytics/logger/log.h"
#include "analytics/sql_aggregate.h"
#include "analytics/ulvos/sqldb/sql_raw_writing.h"
#include "analytics/ulvos/sqldb/sql_support.h"
#include "analytics/ulvos/ulvo_conf.h"
#include "analytics/ulvos/ulvo_env.h"
#include "analytics/uptime.h"
#include "encoding/msgpack/decode.h"
#include "velmar/db.h"
#include "velmar/migrator.h"
#include "velmar/statement.h"

namespace norq::analytics::ulvos::sqldb {
namespace {

using reflect::Dynamic;

// The index name is the table name, "_" and base, as in vorl_analytics_20240103_idx_apikey.
// PostgreSQL wants index names unique within a schema, so day tables could not share a bare base
// name.
struct IndexSpec {
  const char* base;
  const char* column;
};
// ensureIndex works through this list in order and stops at the first failure, so the entries
// after a failing one wait for a retry.
constexpr std::array<IndexSpec, 6> kIndexes = {{
    {"idx_responsecode", "responsecode"},
    {"idx_apikey", "apikey"},
    {"idx_timestamp", "timestamp"},
    {"idx_apiid", "apiid"},
    {"idx_orgid", "orgid"},
    {"idx_oauthid", "oauthid"},
}};

// Opens a new session for each call, so writes running at once do not share statement state.
// createIndex gives HasColumn a model and no table name, which leaves the session's Table as the
// place that names the day table.
std::shared_ptr<velmar::Migrator> MigratorOf(const std::shared_ptr<velmar::DB>& db,
                                             const std::string& table) {
  return db->Session({})->Table(table)->Migrator();
}

}  // namespace

// Returns an empty prefix until Init has created conf_.
std::string SQLUlvo::GetEnvPrefix() const { return conf_ ? conf_->EnvPrefix : ""; }

// Nothing is stored: true draws a warning and the writer behaves the same either way.
void SQLUlvo::SetDecodingRequest(bool decode) {
  if (decode) {
    analytics::logger::Log()
        .WithField("ulvo", GetName())
        .Warn("Decoding request is not supported for SQL ulvo");
  }
}

void SQLUlvo::SetDecodingResponse(bool decode) {
  if (decode) {
    analytics::logger::Log()
        .WithField("ulvo", GetName())
        .Warn("Decoding response is not supported for SQL ulvo");
  }
}

// The order of the steps matters. Settings are decoded before the environment is applied, because
// that step is given *this, whose GetEnvPrefix reads conf_. Both come before OpenVelmarDB so that
// overrides affect the connection. Any failure is returned at once and leaves the writer partly
// set up, so it must not be used for writing then.
base::Error SQLUlvo::Init(const reflect::Dynamic& settings) {
  conf_ = std::make_shared<SQLConf>();
  log_ = analytics::logger::Log().WithField(
      "prefix", IsUptime ? std::string(SQLPrefix) + "-uptime" : std::string(SQLPrefix));
  if (base::Error err = decodeUlvoConf(settings, conf_.get())) {
    log_.Error("Failed to decode configuration: " + err.Message());
    return err;
  }
  // Environment overrides apply to the raw writer alone; an uptime writer takes its settings as
  // passed in.
  if (!IsUptime) processUlvoEnvVars(*this, log_, conf_.get(), SQLDefaultENV);
  if (base::Error err = OpenVelmarDB(*conf_, log_, &db_)) return err;
  bulk_.Reset(db_);
  const std::string table = IsUptime ? kUptimeTable : analytics::kDefaultAnalyticsTable;
  const std::string word = IsUptime ? "uptime" : "";
  Dynamic model =
      IsUptime ? Dynamic::Of(UptimeReportAggregateSQL()) : Dynamic::Of(AnalyticsRecord());
  if (base::Error err = MigrateWriterTable(db_, *conf_, table, model, word, log_)) return err;
  // Zero or a negative size, whether decoded or taken from the environment, is replaced here, so
  // both write methods work with a positive slice size.
  if (conf_->BatchSize <= 0) conf_->BatchSize = SQLDefaultQueryBatchSize;
  log_.Debug("SQL Initialized");
  return {};
}

// Days are handled as runs in batch order, and a day table that cannot be made ends the write.
// With records of the 3rd, 4th and 5th and a failure on the 4th, the 3rd stays stored and the 5th
// is not tried.
base::Error SQLUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  log_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  // The records are copied a slice at a time, as they are inserted.
  std::vector<const AnalyticsRecord*> selected;
  for (const AnalyticsRecord* r : RecordsIn(records, 0, records.size())) {
    if (!r->MCPStats.IsMCP) selected.push_back(r);
  }
  // A batch without records to store ends here, before a table is looked up or created.
  if (selected.empty()) return {};
  // The rows go to the writer's own table, never to one a record names.
  return WriteRawRuns(bulk_, ctx, analytics::kDefaultAnalyticsTable, std::move(selected), *conf_,
                      log_, FailedDayTable::kEndsTheWrite,
                      [this](const std::string& table) { return ensureTable(db_, table); });
}

// An index failure on a table just created is returned to the caller, whereas on a table already
// present it does not hold up the rows. A present table with no retry pending is left alone, so
// indexes it lacks are not added here.
base::Error SQLUlvo::ensureTable(const std::shared_ptr<velmar::DB>& db, const std::string& table) {
  bool found = false;
  if (base::Error err = CreateMissingTable(db, table, Dynamic::Of(AnalyticsRecord()),
                                           TableCreation::kCreate, &found)) {
    log_.Error("error creating table" + err.Message());
    return err;
  }
  if (!found) return ensureIndex(db, table);
  // An index that failed earlier is tried again; a failure now is logged
  // by ensureIndex and the run still written.
  if (indexRetries_.Pending(table)) ensureIndex(db, table);
  return {};
}

// Safe to repeat: if the third index fails, the next attempt finds the first two through HasIndex,
// skips them and resumes at the third. The retry mark is cleared only after the whole list has
// gone through.
base::Error SQLUlvo::ensureIndex(const std::shared_ptr<velmar::DB>& db, const std::string& table) {
  auto migrator = MigratorOf(db, table);
  if (!migrator->HasTable(table)) {
    return base::New("cannot create indexes as table doesn't exist: " + table);
  }
  for (const IndexSpec& index : kIndexes) {
    std::string name = table + "_" + index.base;
    if (migrator->HasIndex(table, name)) {
      log_.WithField("index", name).WithField("table", table).Info("Index already exists");
      continue;
    }
    if (base::Error err = createIndex(db, index.base, table, index.column)) {
      indexRetries_.Record(table, true);
      return err;
    }
  }
  indexRetries_.Record(table, false);
  return {};
}

base::Error SQLUlvo::createIndex(const std::shared_ptr<velmar::DB>& db, const std::string& baseName,
                                 const std::string& table, const std::string& column) {
  // Must be built the same way as the name ensureIndex looks up, or existing indexes would not be
  // recognised.
  const std::string name = table + "_" + baseName;
  if (!MigratorOf(db, table)->HasColumn(Dynamic::Of(AnalyticsRecord()), column)) {
    return base::New("cannot create index for non existent column " + column);
  }
  // stmt refers into the session, so session has to stay in scope while the names are quoted and
  // the statement runs.
  velmar::DBPtr session = db->Session({});
  velmar::Statement& stmt = *session->Statement;
  const std::string sql =
      CreateIndexStatement(TakesCreateIndexIfNotExists(*db), "", stmt.Quote(name),
                           stmt.Quote(table), stmt.Quote(column));
  base::Error err = session->Exec(sql)->Error;
  // A concurrent creator of the same index may win the race.
  if (err && !IsAlreadyExists(err)) {
    log_.WithField("index", name)
        .WithField("table", table)
        .WithField("error", err.Message())
        .Error("Error creating index");
    return err;
  }
  // Also reached when another creator won the race: the index exists, which is all the caller
  // needs.
  log_.Infof("Index %s created for table %s", name, table);
  log_.WithField("index", name).WithField("table", table).Info("Index created");
  return {};
}

// Returns nothing, so failures end up in the log. One bad element or one bad day is skipped over
// and the others are still handled.
void SQLUlvo::WriteUptimeData(const Batch& records) {
  log_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  std::vector<UptimeReportData> reports(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string* text = records[i].As<std::string>();
    base::Error err = text == nullptr ? base::New("uptime data is not a text")
                                      : encoding::msgpack::Unmarshal(*text, &reports[i]);
    if (err) {
      log_.Error("Couldn't unmarshal analytics data:" + err.Message());
      // A failed Unmarshal may have filled some fields, so the slot is reset. The blank report
      // stays in the list.
      reports[i] = UptimeReportData();
    }
  }
  if (reports.empty()) return;
  const base::Context ctx;
  const auto runs = DayTableRuns(kUptimeTable, conf_->TableSharding, reports.size(),
                                 [&](size_t i) { return DayOf(reports[i].TimeStamp); });
  for (const DayTableRun& run : runs) {
    const std::string& table = run.table;
    if (run.err) {
      log_.Error(run.err.Message());
      continue;
    }
    // Without sharding, the table was already migrated by Init. Day tables are made here from the
    // uptime model, apart from ensureTable, which is tied to AnalyticsRecord.
    if (conf_->TableSharding && !MigratorOf(db_, table)->HasTable(table)) {
      db_->Session({})->Table(table)->AutoMigrate({Dynamic::Of(UptimeReportAggregateSQL())});
    }
    auto aggregates = AggregateUptimeData(
        std::vector<UptimeReportData>(reports.begin() + run.begin, reports.begin() + run.end));
    // "excluded" names the row offered by the insert, whose counters are merged into the stored
    // row on a conflict. Two runs for the same day therefore add up instead of clashing.
    const auto assignments = OnConflictUptimeAssignments(table, "excluded");
    for (auto& [org, ag] : aggregates.Items()) {
      // The entries point at counters inside ag, so aggregates must outlive the AggregateRowsOf
      // call. An organisation gets one row per address, one per error code and a total.
      std::vector<Dimension> dims;
      for (auto& [url, counter] : ag.URL.Items()) dims.push_back({"url", url, counter.get()});
      for (auto& [code, counter] : ag.Errors.Items())
        dims.push_back({"errors", code, counter.get()});
      dims.push_back({"total", "", &ag.Total});
      std::vector<UptimeReportAggregateSQL> rows;
      for (AggregateRow& r : AggregateRowsOf(dims, ag.TimeStamp.Unix(), ag.OrgID)) {
        UptimeReportAggregateSQL row;
        row.ID = std::move(r.ID);
        row.Counter = std::move(r.Counter);
        row.TimeStamp = ag.TimeStamp.Unix();
        row.OrgID = ag.OrgID;
        row.Dimension = std::move(r.Dimension);
        row.DimensionValue = std::move(r.DimensionValue);
        row.Code = r.Code;
        rows.push_back(std::move(row));
      }
      // Called once per organisation, so a slice does not mix rows of two organisations.
      InsertInSlices(bulk_, ctx, table, std::move(rows), conf_->BatchSize, &assignments, log_,
                     false);
    }
  }
  log_.Debug("Purged " + std::to_string(records.size()) + " records...");
}

}  // namespace norq::analytics::ulvos::sqldb
