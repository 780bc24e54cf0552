/*
 * Builds the index of an aggregate table, inline or on a background thread, and remembers failures
 * for a later retry. Configure must run first, as the other steps use its database, type and
 * logger. ensureIndex checks for a valid index, then builds under a lock for that table and
 * records the outcome in failed_, which retryFailed reads. A finished background build is
 * signalled through a channel that WaitBackgroundIndex listens on.
 */
#include "analytics/ulvos/sqldb/sql_aggregate_index.h"

#include <utility>

#include "analytics/ulvos/sqldb/sql_support.h"
#include "base/gofmt.h"
#include "sql/rows.h"
#include "velmar/db.h"
#include "velmar/migrator.h"
#include "velmar/statement.h"

namespace norq::analytics::ulvos::sqldb {
namespace {

constexpr const char kDimensionIndex[] = "idx_dimension";

}  // namespace

// The build thread uses members of this object, and destroying a joinable std::thread ends the
// process, so destruction waits for the build.
AggregateIndexer::~AggregateIndexer() {
  if (background_.joinable()) background_.join();
}

// log is kept as a plain pointer: the caller owns it and must keep it alive while builds can run.
void AggregateIndexer::Configure(std::shared_ptr<velmar::DB> db, std::string dbType, bool omit,
                                 const ::norq::logger::Entry* log) {
  db_ = std::move(db);
  dbType_ = std::move(dbType);
  omit_ = omit;
  log_ = log;
}

base::Error AggregateIndexer::ensureInitIndex(const std::string& table) {
  const bool background = dbType_ == "postgres";
  // With room for one value and TrySend, the build thread can leave its signal without waiting for
  // a listener.
  if (background) backgroundIndexCreated_ = std::make_unique<base::Channel<bool>>(1);
  if (base::Error err = ensureIndex(table, background)) {
    log_->Error(err.Message());
    return err;
  }
  return {};
}

// CONCURRENTLY lets PostgreSQL accept writes during the build. For MySQL, 191 characters at up to
// 4 bytes are 764 bytes, so three text columns take 2292 and leave room for the timestamp within
// 3072.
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
  return CreateIndexStatement(TakesCreateIndexIfNotExists(*db_), option, stmt.Quote(name),
                              stmt.Quote(table), columns);
}

bool AggregateIndexer::hasValidIndex(const std::string& table, const std::string& name,
                                     bool dropInvalid) {
  if (!db_->Session({})->Table(table)->Migrator()->HasIndex(table, name)) return false;
  if (dbType_ != "postgres") return true;
  // A CONCURRENTLY build that failed leaves its index behind, INVALID: it
  // answers to its name but serves no query, so it is dropped and built
  // again.
  std::shared_ptr<sql::Rows> rows;
  // Starts as true so that a failed query or an empty result leaves the index alone; only a row
  // that says invalid can lead to a drop.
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
  // Callers pass dropInvalid only while holding the table's build lock. Without the lock, an
  // invalid index may be one that another task is still building.
  if (valid || !dropInvalid) return valid;
  velmar::DBPtr session = db_->Session({});
  session->Exec("DROP INDEX IF EXISTS " + session->Statement->Quote(name));
  return false;
}

base::Error AggregateIndexer::ensureIndex(const std::string& table, bool background) {
  if (omit_) {
    log_->Info("omit_index_creation set to true, omitting index creation..");
    return {};
  }
  const std::string name = base::Sprintf("%s_%s", table, kDimensionIndex);
  if (hasValidIndex(table, name, false)) {
    // Clears an earlier failure, so retryFailed stops trying once a valid index is there.
    failed_.Record(table, false);
    return {};
  }
  const std::string sql = statement(table, name);
  // Captures the strings by value because the background thread can run this after ensureIndex has
  // returned.
  auto run = [this, table, name, sql]() -> base::Error {
    base::Error err;
    {
      // Another task may have built it meanwhile, or be building it: its
      // INVALID index in the making must not be taken for a failed one.
      std::lock_guard build(*buildLock(table));
      if (!hasValidIndex(table, name, true)) err = db_->Session({})->Table(table)->Exec(sql)->Error;
    }
    // An index that someone else created first serves just as well, so this counts as success and
    // is not recorded as a failure.
    if (err && IsAlreadyExists(err)) err = {};
    failed_.Record(table, static_cast<bool>(err));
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
  // Assigning to a std::thread that is still joinable ends the process, so an earlier build is
  // waited for. A second background call can therefore block here.
  if (background_.joinable()) background_.join();
  background_ = std::thread([this, run, name, table] {
    if (base::Error err = run()) {
      log_->Errorf("error creating index for table %s : %s", table, err.Message());
      log_->Error(err.Message());
      return;
    }
    if (backgroundIndexCreated_) backgroundIndexCreated_->TrySend(true);
    log_->Info("Index " + name + " for table " + table + " created successfully");
  });
  return {};
}

// One mutex for each table, so builds on different tables do not wait for each other; mu_ guards
// only the map. The guard in ensureIndex outlives the returned pointer, so the entry in building_
// must stay to keep the mutex alive.
std::shared_ptr<std::mutex> AggregateIndexer::buildLock(const std::string& table) {
  std::lock_guard lock(mu_);
  std::shared_ptr<std::mutex>& m = building_[table];
  if (m == nullptr) m = std::make_shared<std::mutex>();
  return m;
}

// Runs inline on the caller's thread. The error can be dropped because ensureIndex has logged it
// and recorded the table as failed, so the next call tries again.
void AggregateIndexer::retryFailed(const std::string& table) {
  if (failed_.Pending(table)) ensureIndex(table, false);
}

// Returns false at once when no channel was made, and also when no signal arrives within the
// timeout.
bool AggregateIndexer::WaitBackgroundIndex(std::chrono::milliseconds timeout) {
  if (!backgroundIndexCreated_) return false;
  auto flag = backgroundIndexCreated_->ReceiveFor(timeout);
  if (!flag) return false;
  // The flag stays for the next waiter.
  backgroundIndexCreated_->TrySend(true);
  return *flag;
}

}  // namespace norq::analytics::ulvos::sqldb
