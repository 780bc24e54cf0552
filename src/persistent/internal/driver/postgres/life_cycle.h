// lifeCycle: the PostgreSQL driver's connection state (the ORM handle, the
// database name, the client-layer pool beneath the handle) and its
// connect and close steps, plus the driver's expiry task for TTL indexes,
// which runs while the driver is open.
//
// Thread-safety: every method may be called from any thread. Connect,
// Close and the driver's DropDatabase are serialised by one lifecycle
// lock; the three fields are replaced together under a second, short
// lock, and an operation reads them once (db()) and keeps working on that
// snapshot, so a concurrent Close makes it fail with the pool's "closed"
// error instead of touching freed state.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/duration.h"
#include "base/error.h"
#include "persistent/internal/types/client_opts.h"

namespace norq::sql {
class DB;
}  // namespace norq::sql

namespace norq::velmar {
class DB;
using DBPtr = std::shared_ptr<DB>;
}  // namespace norq::velmar

namespace norq::persistent::internal::driver::postgres {

class lifeCycle {
 public:
  lifeCycle() = default;
  ~lifeCycle();
  lifeCycle(const lifeCycle&) = delete;
  lifeCycle& operator=(const lifeCycle&) = delete;

  // Opens the ORM over the options' connection string (TLS settings of
  // the options become libpq parameters), pings it and replaces the
  // current handle; fails with "nil opts" or ErrorEmptyConnStr first.
  base::Error Connect(const types::ClientOpts* opts);
  // Closes the pool; on success the driver is closed (db() is null).
  base::Error Close();
  std::string DBType() const { return "postgres"; }

  // The current ORM handle; null while the driver is closed.
  velmar::DBPtr db() const;
  // The database name read from the connection string ("" when none).
  std::string dbName() const;
  // The client-layer pool beneath db(); null while closed.
  std::shared_ptr<sql::DB> sqlDB() const;

  // How often the expiry task deletes rows past their TTL (a minute by
  // default), and how many rows one table may lose per run (1000); a
  // running task restarts with them. Tests shorten the period.
  void SetTTLSchedule(base::Duration period, int batch);

 protected:
  // Connect and close without taking the lifecycle lock; the caller holds
  // it (DropDatabase closes under the same lock).
  base::Error connectLocked(const types::ClientOpts* opts);
  base::Error closeLocked();

  std::mutex lifecycle_mu_;

 private:
  struct ttlTask;
  void startTTLTask();
  void stopTTLTask();

  mutable std::mutex state_mu_;
  velmar::DBPtr db_;
  std::string dbName_;
  std::shared_ptr<sql::DB> sqlDB_;

  base::Duration ttl_period_ = base::kMinute;
  int ttl_batch_ = 1000;
  std::shared_ptr<ttlTask> ttl_;
};

}  // namespace norq::persistent::internal::driver::postgres
