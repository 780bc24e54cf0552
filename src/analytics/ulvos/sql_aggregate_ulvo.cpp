/*
 * Rolls batches of analytics records up per organisation and upserts the result into SQL tables.
 * Init decodes the settings, opens the database, runs the table migration and, without sharding,
 * prepares the one table and its index. WriteData chooses the table or day tables, aggregates the
 * records and hands each organisation's aggregate to DoAggregatedWriting. With sharding, tables
 * and indexes are made at write time instead. The indexer's set of failed tables, guarded by its
 * mutex, links a background build to the later writes that retry it.
 */
#include "analytics/ulvos/sql_aggregate_ulvo.h"

#include <utility>
#include <vector>

#include "analytics/logger/log.h"
#include "analytics/sql_aggregate.h"
#include "analytics/ulvos/sql_support.h"
#include "analytics/ulvos/ulvo_conf.h"
#include "analytics/ulvos/ulvo_env.h"
#include "base/gofmt.h"
#include "sql/rows.h"
#include "velmar/db.h"
#include "velmar/migrator.h"
#include "velmar/statement.h"

namespace norq::analytics::ulvos {

NORQ_RECORD_INSTANCE(SQLAggregateUlvoConf)

namespace {

using reflect::Dynamic;

constexpr const char kAggregateTable[] = "vorl_aggregated";
constexpr const char kIndexBase[] = "idx_dimension";

// Width of an aggregation period in minutes: 1 when per-minute storage is on, otherwise 60.
int64_t AggregationTime(const SQLAggregateUlvoConf& conf) {
  return conf.StoreAnalyticsPerMinute ? 1 : 60;
}

// An item of another type gets a default time, so it is put under that time's day instead of
// dereferencing null.
base::Time TimeOf(const Dynamic& item) {
  const AnalyticsRecord* r = item.As<AnalyticsRecord>();
  return r != nullptr ? r->TimeStamp : base::Time();
}

}  // namespace

// Destroying a joinable std::thread ends the process, and the build's closure uses this object's
// members, so they must live until it is done.
AggregateIndexer::~AggregateIndexer() {
  if (background_.joinable()) background_.join();
}

// Must come before the other calls, which use db_ and log_ unchecked. The log entry is not owned
// and has to outlive this object, including a build still running.
void AggregateIndexer::Configure(std::shared_ptr<velmar::DB> db, std::string dbType, bool omit,
                                 const ::norq::logger::Entry* log) {
  db_ = std::move(db);
  dbType_ = std::move(dbType);
  omit_ = omit;
  log_ = log;
}

// Call it before a background ensureIndex: the build thread reads this pointer without a lock.
void AggregateIndexer::MakeBackgroundChannel() {
  backgroundIndexCreated_ = std::make_unique<base::Channel<bool>>(1);
}

// For "vorl_aggregated" on PostgreSQL the result creates "vorl_aggregated_idx_dimension" with
// CONCURRENTLY, which lets writes to the table go on during the build. The session is held in a
// local because stmt refers into it.
std::string AggregateIndexer::statement(const std::string& table, const std::string& name) const {
  velmar::DBPtr session = db_->Session({});
  velmar::Statement& stmt = *session->Statement;
  const char* option = dbType_ == "postgres" ? "CONCURRENTLY" : "";
  // MySQL keys are at most 3072 bytes, which three text columns of the
  // default size exceed (the index, and with it Init, would fail): the text
  // columns are indexed by their first 191 characters there.
  const char* columns = dbType_ == "mysql"
                            ? "dimension(191), timestamp, org_id(191), dimension_value(191)"
                            : "dimension, timestamp, org_id, dimension_value";
  return base::Sprintf("CREATE INDEX %s IF NOT EXISTS %s ON %s (%s)", option, stmt.Quote(name),
                       stmt.Quote(table), columns);
}

// Not a pure check: false may also mean that an invalid index was just dropped, and the caller is
// expected to build it.
bool AggregateIndexer::hasValidIndex(const std::string& table, const std::string& name) {
  if (!db_->Session({})->Table(table)->Migrator()->HasIndex(table, name)) return false;
  if (dbType_ != "postgres") return true;
  // A CONCURRENTLY build that failed leaves its index behind, INVALID: it
  // answers to its name but serves no query, so it is dropped and built
  // again.
  std::shared_ptr<sql::Rows> rows;
  // Starts as true so that a failed lookup, or one without a row, keeps the index instead of
  // dropping it.
  bool valid = true;
  base::Error err = db_->Session({})
                        ->Raw(
                            "SELECT i.indisvalid FROM pg_index i JOIN pg_class c ON "
                            "c.oid = i.indexrelid WHERE c.relname = ? AND "
                            "c.relnamespace = current_schema()::regnamespace",
                            {name})
                        ->Rows(&rows);
  if (!err && rows != nullptr) {
    if (rows->Next()) rows->Scan(&valid);
    rows->Close();
  }
  if (valid) return true;
  velmar::DBPtr session = db_->Session({});
  // Without the drop, IF NOT EXISTS would find the name taken and skip the rebuild.
  session->Exec("DROP INDEX IF EXISTS " + session->Statement->Quote(name));
  return false;
}

// With background set, success means just that the build was started; its error reaches the log
// and failed_, not the caller. The check for an existing index runs on the calling thread in both
// modes.
base::Error AggregateIndexer::ensureIndex(const std::string& table, bool background) {
  if (omit_) {
    log_->Info("omit_index_creation set to true, omitting index creation..");
    return {};
  }
  const std::string name = base::Sprintf("%s_%s", table, kIndexBase);
  if (hasValidIndex(table, name)) {
    std::lock_guard lock(mu_);
    // An index found valid ends the retries, whoever built it.
    failed_.erase(table);
    return {};
  }
  const std::string sql = statement(table, name);
  // Table, name and SQL are captured by value because the thread may run on after this call has
  // returned.
  auto run = [this, table, name, sql]() -> base::Error {
    base::Error err = db_->Session({})->Table(table)->Exec(sql)->Error;
    // Another process may create the index between the check and this statement, which serves just
    // as well.
    if (err && IsAlreadyExists(err)) err = {};
    // Locked after the statement has run, so writers asking retryFailed do not wait for a long
    // build.
    std::lock_guard lock(mu_);
    if (err) {
      failed_.insert(table);
    } else {
      failed_.erase(table);
    }
    return err;
  };
  if (!background) {
    log_->Info("Creating index for table " + table + "...");
    if (base::Error err = run()) {
      log_->Errorf("error creating index for table %s : %s", table, err.Message());
      return err;
    }
    log_->Info("Index " + name + " for table " + table + " created successfully");
    return {};
  }
  log_->Info("Creating index for table " + table + " on background...");
  // Assigning to a joinable std::thread would end the process, so a second background build waits
  // for the first.
  if (background_.joinable()) background_.join();
  background_ = std::thread([this, run, name, table] {
    if (base::Error err = run()) {
      log_->Errorf("error creating index for table %s : %s", table, err.Message());
      log_->Error(err.Message());
      return;
    }
    // Put on success alone; after a failed build a waiter runs into its timeout.
    if (backgroundIndexCreated_) backgroundIndexCreated_->TrySend(true);
    log_->Info("Index " + name + " for table " + table + " created successfully");
  });
  return {};
}

// The lock is released before ensureIndex, which takes the same non-recursive mutex itself. The
// error is not passed on, so the write goes ahead without the index; the table stays in failed_
// and the next write tries again.
void AggregateIndexer::retryFailed(const std::string& table) {
  {
    std::lock_guard lock(mu_);
    if (!failed_.contains(table)) return;
  }
  ensureIndex(table, false);
}

// False does not prove the index is missing. It is also the answer when no channel was made, and
// when ensureIndex started no thread because the index was already valid or creation is omitted,
// since the flag comes from the build thread.
bool AggregateIndexer::WaitBackgroundIndex(std::chrono::milliseconds timeout) {
  if (!backgroundIndexCreated_) return false;
  auto flag = backgroundIndexCreated_->ReceiveFor(timeout);
  if (!flag) return false;
  // The flag stays for the next waiter.
  backgroundIndexCreated_->TrySend(true);
  return *flag;
}

// There is no configuration before Init, hence the empty prefix.
std::string SQLAggregateUlvo::GetEnvPrefix() const { return conf_ ? conf_->EnvPrefix : ""; }

// The request is refused with a warning and nothing is stored.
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
  conf_ = std::make_shared<SQLAggregateUlvoConf>();
  log_ = analytics::logger::Log().WithField("prefix", SQLAggregateUlvoPrefix);
  if (base::Error err = decodeUlvoConf(settings, conf_.get())) {
    log_.Error("Failed to decode configuration: " + err.Message());
    return err;
  }
  // Placed between decoding and opening the database so that environment values can still change
  // the connection settings.
  processUlvoEnvVars(*this, log_, conf_.get(), SQLAggregateDefaultENV);
  if (base::Error err = OpenVelmarDB(conf_->SQLConf, log_, &db_)) return err;
  bulk_.Reset(db_);
  dbType_ = conf_->SQLConf.Type;
  indexer_.Configure(db_, dbType_, conf_->OmitIndexCreation, &log_);
  Dynamic model = Dynamic::Of(SQLAnalyticsRecordAggregate());
  auto db = db_;
  const auto& log = log_;
  if (base::Error err = HandleTableMigration(
          db_, conf_->SQLConf, kAggregateTable, model, log_,
          [&] { return MigrateAllShardedTables(db, kAggregateTable, "aggregate", model, log); })) {
    return err;
  }
  // With sharding the day tables depend on the records' times, so their creation is left to
  // WriteData.
  if (!conf_->SQLConf.TableSharding) {
    if (base::Error err = ensureTable(db_, kAggregateTable)) return err;
    bool background = dbType_ == "postgres";
    if (background) indexer_.MakeBackgroundChannel();
    if (base::Error err = indexer_.ensureIndex(kAggregateTable, background)) {
      log_.Error(err.Message());
      return err;
    }
  }
  // Zero or a negative size is replaced here, so DoAggregatedWriting can pass the setting on
  // unchecked.
  if (conf_->SQLConf.BatchSize <= 0) conf_->SQLConf.BatchSize = SQLDefaultQueryBatchSize;
  log_.Debug("SQLAggregate Initialized");
  return {};
}

base::Error SQLAggregateUlvo::ensureTable(const std::shared_ptr<velmar::DB>& db,
                                          const std::string& table) {
  auto migrator = db->Session({})->Table(table)->Migrator();
  base::Error lookup;
  // False is returned for a failed lookup too; the separate error keeps a table from being created
  // on such an answer.
  if (migrator->HasTable(table, &lookup)) return {};
  base::Error err = lookup;
  if (!err) err = migrator->CreateTable({Dynamic::Of(SQLAnalyticsRecordAggregate())});
  // Another writer may have created the table since the lookup; that counts as success.
  if (err && !IsAlreadyExists(err)) {
    log_.Error("error creating table" + err.Message());
    return err;
  }
  return {};
}

// Stops at the first error. Nothing here rolls back the organisations or days already written,
// whose counts stay in their tables.
base::Error SQLAggregateUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  log_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  if (records.empty()) return {};
  std::vector<DayRun> runs;
  if (!conf_->SQLConf.TableSharding) {
    // One run over the whole batch, from 0 up to but not including its size; the day stays empty
    // as no table name is derived from it.
    runs.push_back(DayRun{"", 0, records.size()});
  } else {
    runs = SplitIntoDayRuns(records.size(), [&](size_t i) { return DayOf(TimeOf(records[i])); });
  }
  for (const DayRun& run : runs) {
    std::string table = kAggregateTable;
    if (conf_->SQLConf.TableSharding) {
      if (base::Error err = DayTableName(kAggregateTable, run.day, &table)) return err;
      if (base::Error err = ensureTable(db_, table)) return err;
      // Built in the foreground, so a new day's table has its index before its first rows arrive.
      if (base::Error err = indexer_.ensureIndex(table, false)) return err;
    } else {
      // Costs a set lookup under the lock unless an earlier build for this table failed.
      indexer_.retryFailed(table);
    }
    // Concurrent writes share the configuration: only its const view is
    // read here (the mutable Items() also marks the list non-nil).
    auto aggregates = AggregateData(RecordsIn(records, run.begin, run.end), conf_->TrackAllPaths,
                                    std::as_const(conf_->IgnoreTagPrefixList).Items(), "",
                                    AggregationTime(*conf_));
    for (auto& [org, ag] : aggregates.Items()) {
      if (base::Error err = DoAggregatedWriting(ctx, table, org, ag)) return err;
    }
  }
  log_.Info("Purged " + std::to_string(records.size()) + " records...");
  return {};
}

base::Error SQLAggregateUlvo::DoAggregatedWriting(const base::Context& ctx,
                                                  const std::string& table,
                                                  const std::string& orgID,
                                                  AnalyticsRecordAggregate ag) {
  if (!IsSafeTableName(table)) {
    base::Error err = base::New("invalid table name " + table);
    log_.Error("error writing aggregated records into " + table + ":" + err.Message());
    return err;
  }
  // All rows of one call share this timestamp, which also goes into building them along with the
  // organisation.
  const int64_t stamp = ag.TimeStamp.Unix();
  std::vector<SQLAnalyticsRecordAggregate> rows;
  for (AggregateRow& r : AggregateRowsOf(ag.Dimensions(), stamp, orgID)) {
    SQLAnalyticsRecordAggregate row;
    row.ID = std::move(r.ID);
    row.Counter = std::move(r.Counter);
    row.TimeStamp = stamp;
    row.OrgID = orgID;
    row.Dimension = std::move(r.Dimension);
    row.DimensionValue = std::move(r.DimensionValue);
    row.Code = r.Code;
    rows.push_back(std::move(row));
  }
  // "excluded" is the SQL name for the row that met the conflict. Its counts are added to the
  // stored ones: 5 stored and 3 incoming become 8.
  const auto assignments = OnConflictAssignments(table, "excluded");
  if (base::Error err = InsertInSlices(bulk_, ctx, table, std::move(rows), conf_->SQLConf.BatchSize,
                                       &assignments, log_, true)) {
    log_.Error("error writing aggregated records into " + table + ":" + err.Message());
    return err;
  }
  return {};
}

}  // namespace norq::analytics::ulvos
