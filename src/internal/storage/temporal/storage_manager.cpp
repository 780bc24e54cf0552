/*
 * Connects a manager to Redis and gives its operations the facades they run on. An operation asks
 * for a facade through KVOrLog, SetOrLog or ListOrLog, which go through Need; when the facade is
 * absent, Need runs ConnectLocked, which takes the shared connector from the slots, waits for a
 * PING to succeed and builds what is missing. The facades are shared between threads and are
 * touched here with mu_ held. Callers leave the lock with a shared_ptr of their own, so their
 * commands run outside it.
 */
#include "internal/storage/temporal/storage_manager.h"

#include <chrono>
#include <limits>
#include <thread>

#include "base/backoff.h"
#include "config/snapshot.h"
#include "internal/storage/temporal/blocking_lock.h"
#include "internal/storage/temporal/connector_options.h"
#include "internal/storage/temporal/facades.h"
#include "internal/storage/temporal/package_log.h"
#include "logger/mask.h"
#include "runtime/blocking_region.h"
#include "temporal/flusher/new_flusher.h"
#include "temporal/keyvalue/new_key_value.h"
#include "temporal/list/new_list.h"
#include "temporal/queue/new_queue.h"
#include "temporal/set/new_set.h"

namespace norq::internal::storage::temporal {

namespace model = norq::temporal::model;

// Saturates instead of overflowing the 64-bit nanosecond count: kMax is 9223372036 seconds, so
// 9223372037 gives the largest duration and -9223372037 the smallest.
base::Duration SecondsDuration(int64_t seconds) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 1000000000;
  if (seconds > kMax) return base::Duration(std::numeric_limits<int64_t>::max());
  if (seconds < -kMax) return base::Duration(std::numeric_limits<int64_t>::min());
  return base::kSecond * seconds;
}

// opts_ is built from the cfg_ member, not the moved-from parameter, so cfg_ must stay declared
// before opts_ in the class.
StorageManager::StorageManager(std::string key_prefix, bool is_analytics, config::StorageConfig cfg,
                               bool enable_key_logging, std::shared_ptr<ConnectorSlots> slots)
    : key_prefix_(std::move(key_prefix)),
      is_analytics_(is_analytics),
      cfg_(std::move(cfg)),
      enable_key_logging_(enable_key_logging),
      slots_(std::move(slots)),
      opts_(ConnectorOptions(cfg_)),
      facades_(std::make_unique<Facades>()) {}

// Defined here because unique_ptr needs the complete Facades type to delete it, and the header
// only declares that type.
StorageManager::~StorageManager() = default;

std::shared_ptr<StorageManager> NewStorageManager(std::string key_prefix, bool is_analytics) {
  // One snapshot serves both the switch and the section, so a configuration change in between
  // cannot mix the two.
  config::KespConfig snapshot = config::GetConfig();
  bool analytics = is_analytics && snapshot.EnableSeperateAnalyticsStore;
  return std::make_shared<StorageManager>(std::move(key_prefix), analytics,
                                          analytics ? snapshot.AnalyticsStorage : snapshot.Storage,
                                          snapshot.EnableKeyLogging, ConnectorSlots::Process());
}

base::Error StorageManager::Connect() {
  std::unique_lock<std::mutex> lock = LockBlocking(mu_);
  return ConnectLocked();
}

// The caller must hold mu_. It stays held through the PING retries, so other threads that need a
// facade of this manager wait for this attempt rather than start their own.
base::Error StorageManager::ConnectLocked() {
  std::shared_ptr<model::Connector> conn;
  if (base::Error err = slots_->Get(is_analytics_, cfg_, opts_, &conn)) {
    package_log.WithError(err).Error("creating connector");
    return err;
  }

  // The nominal waits are 0.5, 1, 2, 4 and 8 seconds, then 10 each time, every one randomised by
  // up to half of itself either way. A zero MaxElapsedTime sets no limit on the total.
  base::ExponentialBackOff backoff({.InitialInterval = 500 * base::kMillisecond,
                                    .MaxInterval = 10 * base::kSecond,
                                    .MaxElapsedTime = base::Duration(),
                                    .RandomizationFactor = 0.5,
                                    .Multiplier = 2});
  for (;;) {
    package_log.Info("Attempting to reach redis");
    if (!conn->Ping(NoDeadline())) break;
    base::Duration wait = backoff.NextBackOff().value_or(10 * base::kSecond);
    runtime::BlockingRegion region;
    std::this_thread::sleep_for(wait.Chrono());
  }

  Facades& f = *facades_;
  f.conn = conn;
  struct Step {
    const char* failure;
    std::function<base::Error()> make;
  };
  // Each step skips a facade that already exists, so a repeated connect makes only the missing
  // ones. If the list step fails, kv and set are kept, queue and flusher are not tried, and the
  // next attempt resumes at the list.
  const Step steps[] = {
      {"creating KV store",
       [&] { return f.kv ? base::Error() : norq::temporal::keyvalue::NewKeyValue(conn, &f.kv); }},
      {"creating Set store",
       [&] { return f.set ? base::Error() : norq::temporal::set::NewSet(conn, &f.set); }},
      {"creating List store",
       [&] { return f.list ? base::Error() : norq::temporal::list::NewList(conn, &f.list); }},
      {"creating Queue store",
       [&] { return f.queue ? base::Error() : norq::temporal::queue::NewQueue(conn, &f.queue); }},
      {"creating Flusher",
       [&] {
         return f.flusher ? base::Error() : norq::temporal::flusher::NewFlusher(conn, &f.flusher);
       }},
  };
  for (const Step& step : steps) {
    if (base::Error err = step.make()) {
      package_log.WithError(err).Error(step.failure);
      return err;
    }
  }
  return base::Error();
}

std::shared_ptr<model::Connector> StorageManager::Conn() {
  std::unique_lock<std::mutex> lock = LockBlocking(mu_);
  return facades_->conn;
}

base::Error StorageManager::Ping() {
  std::shared_ptr<model::Connector> conn = Conn();
  if (!conn) {
    if (base::Error err = Connect()) return err;
    // Connect has released mu_ by now, and its success means that the connector is set, so this
    // second read is not null.
    conn = Conn();
  }
  return conn->Ping(NoDeadline());
}

template <class F>
std::shared_ptr<F> StorageManager::Need(FacadePtr<F> which, base::Error* err) {
  // The test and the connect share one lock hold, so of several threads that find the facade
  // absent, the first connects and the rest then find it. *err is left untouched when the facade
  // is present.
  std::unique_lock<std::mutex> lock = LockBlocking(mu_);
  if (std::shared_ptr<F> facade = (*facades_).*which) return facade;
  package_log.Info(kConnectionDropped);
  if ((*err = ConnectLocked())) return nullptr;
  return (*facades_).*which;
}

std::shared_ptr<model::KeyValue> StorageManager::KV(base::Error* err) {
  return Need(&Facades::kv, err);
}
std::shared_ptr<model::Set> StorageManager::SetFacade(base::Error* err) {
  return Need(&Facades::set, err);
}
std::shared_ptr<model::List> StorageManager::ListFacade(base::Error* err) {
  return Need(&Facades::list, err);
}

namespace {

template <class F>
std::shared_ptr<F> LoggedIfNone(std::shared_ptr<F> facade, const base::Error& err) {
  if (!facade) package_log.WithError(err).Error(kCouldNotReconnect);
  return facade;
}

}  // namespace

std::shared_ptr<model::KeyValue> StorageManager::KVOrLog(base::Error* err) {
  // LoggedIfNone takes the error by reference, so it sees what KV stored there whichever argument
  // is evaluated first.
  return LoggedIfNone(KV(err), *err);
}
std::shared_ptr<model::Set> StorageManager::SetOrLog(base::Error* err) {
  return LoggedIfNone(SetFacade(err), *err);
}
std::shared_ptr<model::List> StorageManager::ListOrLog(base::Error* err) {
  return LoggedIfNone(ListFacade(err), *err);
}

std::string StorageManager::Shown(const std::string& key) const {
  return logger::ShownKey(key, enable_key_logging_);
}

void StorageManager::DebugKey(std::string_view message, const std::string& key) const {
  // The level is tested first so that no line is built or key masked when debug logging is off.
  if (!DebugEnabled()) return;
  std::string line(message);
  line += Shown(key);
  package_log.Debug(line);
}

std::string StorageManager::FixKey(const std::string& key) const {
  std::string fixed = key_prefix_ + key;
  DebugKey("Input key was: ", fixed);
  return fixed;
}

std::string StorageManager::Pattern(const std::string& filter) const {
  // The filter is not escaped, so its own wildcards stay active; an empty one matches every key
  // under the prefix.
  return key_prefix_ + filter + "*";
}

std::string StorageManager::StripPrefix(std::string key) const {
  if (key_prefix_.empty()) return key;
  // Only the first occurrence goes: with the prefix "p-", "p-p-k" becomes "p-k".
  size_t at = key.find(key_prefix_);
  if (at != std::string::npos) key.erase(at, key_prefix_.size());
  return key;
}

base::Error StorageManager::Flush() {
  std::shared_ptr<model::Flusher> flusher;
  {
    std::unique_lock<std::mutex> lock = LockBlocking(mu_);
    if (!facades_->flusher) {
      if (base::Error err = ConnectLocked()) return err;
    }
    // The copy keeps the flusher alive after the lock is released, so the flush does not hold up
    // other operations.
    flusher = facades_->flusher;
  }
  return flusher->FlushAll(NoDeadline());
}

}  // namespace norq::internal::storage::temporal
