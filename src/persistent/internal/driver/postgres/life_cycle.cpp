/*
 * Opens, replaces and closes the connection pool, and keeps a background thread that expires rows
 * while it is open. lifecycle_mu_ is held throughout a connect, close, reschedule or destruction;
 * state_mu_ is held just long enough to read or swap the handle, name and pool. The expiry thread
 * takes state_mu_ through db() but not lifecycle_mu_, which is what lets stopTTLTask join it under
 * that lock. The thread is stopped before a pool is closed and started once a new one has answered
 * a ping.
 */
#include "persistent/internal/driver/postgres/life_cycle.h"

#include <cctype>
#include <utility>

#include "base/context.h"
#include "base/gofmt.h"
#include "dialect/postgres/dialector.h"
#include "logger/logger.h"
#include "persistent/internal/driver/postgres/connection_string.h"
#include "persistent/internal/driver/postgres/errors.h"
#include "persistent/internal/driver/postgres/ttl_expiry.h"
#include "sql/db.h"
#include "velmar/db.h"

namespace norq::persistent::internal::driver::postgres {
namespace {

logger::Logger& package_log = logger::GetLogger();

// A string of nothing but whitespace becomes "", which connectLocked refuses as empty.
std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

// The expiry task: a thread that runs expireTTLRows every period until
// stopped; stopping cancels a run in progress.
struct lifeCycle::ttlTask {
  // Guards stop. The thread lets go of it during a run, so a stop request gets through.
  std::mutex mu;
  std::condition_variable cv;
  bool stop = false;
  base::Context ctx;
  base::CancelFunc cancel;
  std::thread thread;
};

// The thread uses this object, and destroying a joinable std::thread ends the program, so it has
// to be joined here first.
lifeCycle::~lifeCycle() {
  std::lock_guard lk(lifecycle_mu_);
  stopTTLTask();
}

base::Error lifeCycle::Connect(const types::ClientOpts* opts) {
  std::lock_guard lk(lifecycle_mu_);
  return connectLocked(opts);
}

base::Error lifeCycle::Close() {
  std::lock_guard lk(lifecycle_mu_);
  return closeLocked();
}

base::Error lifeCycle::connectLocked(const types::ClientOpts* opts) {
  if (opts == nullptr) return base::New("nil opts");
  const std::string conn = trim(opts->ConnectionString);
  if (conn.empty()) return ErrorEmptyConnStr;

  // A failed connect leaves the driver closed; the replaced pool is let go
  // rather than left open behind a driver that no longer reaches it.
  stopTTLTask();
  // Moved out under the lock but closed after it, so callers of db() don't wait for the pool to
  // shut down.
  std::shared_ptr<sql::DB> replaced;
  {
    std::lock_guard lk(state_mu_);
    db_.reset();
    dbName_.clear();
    replaced = std::move(sqlDB_);
  }
  if (replaced) (void)replaced->Close();

  auto config = std::make_shared<velmar::Config>();
  // The ping below has a deadline; the ORM's own would have none.
  config->DisableAutomaticPing = true;
  velmar::DBPtr db;
  base::Error err =
      velmar::Open(dialect::postgres::Open(withTLSSettings(conn, *opts)), {config}, &db);
  if (err) {
    // A failed Open may still have set a handle; its pool is closed here because nothing else
    // refers to it.
    std::shared_ptr<sql::DB> pool;
    if (db && !db->SQLDB(&pool)) (void)pool->Close();
    return base::Errorf("velmar open: %w", err);
  }
  std::shared_ptr<sql::DB> pool;
  if (base::Error perr = db->SQLDB(&pool)) return base::Errorf("getting sql.DB: %w", perr);
  if (opts->ConnectionTimeout > 0)
    pool->SetConnMaxLifetime(base::kSecond * opts->ConnectionTimeout);
  // A timeout of 10 gives the ping ten seconds; zero or a negative value gives it five.
  const base::Duration deadline =
      opts->ConnectionTimeout > 0 ? base::kSecond * opts->ConnectionTimeout : 5 * base::kSecond;
  auto [ctx, cancel] = base::WithTimeout(base::Background(), deadline);
  err = pool->PingContext(ctx);
  cancel();
  if (err) {
    (void)pool->Close();
    return base::Errorf("ping db: %w", err);
  }
  {
    // Published only after the ping, and together, so a reader doesn't find a handle that never
    // connected.
    std::lock_guard lk(state_mu_);
    db_ = std::move(db);
    dbName_ = findDBName(conn);
    sqlDB_ = std::move(pool);
  }
  startTTLTask();
  return {};
}

// Closing a driver that is already closed succeeds.
base::Error lifeCycle::closeLocked() {
  std::shared_ptr<sql::DB> pool = sqlDB();
  if (!pool) {
    std::lock_guard lk(state_mu_);
    db_.reset();
    return {};
  }
  stopTTLTask();
  if (base::Error err = pool->Close()) {
    // A failed close keeps the handle and pool, so expiry has to go on for them.
    startTTLTask();
    return err;
  }
  std::lock_guard lk(state_mu_);
  db_.reset();
  sqlDB_.reset();
  return {};
}

velmar::DBPtr lifeCycle::db() const {
  std::lock_guard lk(state_mu_);
  return db_;
}

std::string lifeCycle::dbName() const {
  std::lock_guard lk(state_mu_);
  return dbName_;
}

std::shared_ptr<sql::DB> lifeCycle::sqlDB() const {
  std::lock_guard lk(state_mu_);
  return sqlDB_;
}

// On a closed driver the values are only stored, for the next startTTLTask to pick up. A batch
// below 1 becomes 1.
void lifeCycle::SetTTLSchedule(base::Duration period, int batch) {
  std::lock_guard lk(lifecycle_mu_);
  ttl_period_ = period;
  ttl_batch_ = batch > 0 ? batch : 1;
  if (ttl_) {
    stopTTLTask();
    startTTLTask();
  }
}

void lifeCycle::startTTLTask() {
  if (ttl_) return;
  auto task = std::make_shared<ttlTask>();
  std::tie(task->ctx, task->cancel) = base::WithCancel(base::Background());
  // Copied for the thread, since SetTTLSchedule writes the members while the old thread may still
  // be running.
  const base::Duration period = ttl_period_;
  const int batch = ttl_batch_;
  task->thread = std::thread([this, task, period, batch] {
    std::unique_lock lk(task->mu);
    // A timeout returns false and leads to a run; a stop returns true and ends the loop. The first
    // run comes one full period after the start.
    while (!task->cv.wait_for(lk, period.Chrono(), [&] { return task->stop; })) {
      lk.unlock();
      if (velmar::DBPtr handle = db()) {
        // An error after cancellation is just the stop taking effect, so it isn't logged.
        if (base::Error err = expireTTLRows(handle, task->ctx, batch); err && !task->ctx.IsDone()) {
          package_log.WithError(err).Warn("postgres: expiring TTL rows failed");
        }
      }
      lk.lock();
    }
  });
  ttl_ = std::move(task);
}

void lifeCycle::stopTTLTask() {
  std::shared_ptr<ttlTask> task = std::move(ttl_);
  if (!task) return;
  {
    // Setting stop under the lock keeps the thread from missing it between its check and its wait.
    std::lock_guard lk(task->mu);
    task->stop = true;
  }
  task->cancel();
  task->cv.notify_all();
  task->thread.join();
}

}  // namespace norq::persistent::internal::driver::postgres
