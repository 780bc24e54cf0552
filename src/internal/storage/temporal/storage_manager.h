// StorageManager: the data layer's one way into Redis. Each manager owns a
// key prefix (its namespace, added to every key it is given, possibly
// empty) and reaches Redis through the key-value, set, list, queue and
// flusher facades over a connector shared by every manager of its kind:
// the general connector, or the analytics one when analytics have a Redis
// store of their own (enable_separate_analytics_store).
//
// A manager is not connected until Connect, which blocks until Redis
// answers a PING, retrying with exponential back-off without limit. An
// operation that finds its facade absent logs "Connection dropped,
// connecting..", connects (waiting as long) and runs. Most operations
// report failures only in the log and answer an empty result; those with an
// error result return it. Key names and patterns appear in log lines whole
// only with enable_key_logging, else masked to their last four bytes.
//
// Every key-value, set and list command runs without a deadline (bounded by
// the client's time-outs), except GetKeysWithOpts, which uses the caller's
// context.
//
// Thread-safety: safe for concurrent use by every task of the process.
// Filling the facades (Connect) runs under the manager's lock, and each
// connector slot is filled under the slots' lock, so concurrent first uses
// make one connector and one set of facades. StartPubSubHandler runs its
// callback on the calling task, one message at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "config/kesp_config.h"
#include "internal/storage/temporal/connector_slots.h"
#include "internal/storage/temporal/key_error.h"
#include "internal/storage/temporal/synchronizer_storage.h"
#include "models/keys_cursor_pair.h"
#include "models/keys_values_pair.h"
#include "reflect/dynamic.h"
#include "reflect/type_info.h"
#include "temporal/model/connector.h"
#include "temporal/model/flusher.h"
#include "temporal/model/key_value.h"
#include "temporal/model/list.h"
#include "temporal/model/option.h"
#include "temporal/model/queue.h"
#include "temporal/model/set.h"

namespace norq::internal::storage::temporal {

// The error StartPubSubHandler returns without a queue facade.
inline constexpr std::string_view kRedisConnectionFailed = "Redis connection failed";
// The error StartPubSubHandler returns for a message of an unknown kind.
inline constexpr std::string_view kRedisDisconnected = "Redis disconnected or error received";

class StorageManager : public SynchronizerStorage {
 public:
  using MessageHandler = std::function<void(const norq::temporal::model::Message&)>;

  // A manager over slots (which must stay live while the manager is in
  // use) with the given copy of a storage section; the options are built at
  // once and nothing is connected. is_analytics selects the analytics slot.
  StorageManager(std::string key_prefix, bool is_analytics, config::StorageConfig cfg,
                 bool enable_key_logging, std::shared_ptr<ConnectorSlots> slots);
  ~StorageManager() override;
  StorageManager(const StorageManager&) = delete;
  StorageManager& operator=(const StorageManager&) = delete;

  const std::string& KeyPrefix() const { return key_prefix_; }
  bool IsAnalytics() const { return is_analytics_; }

  // Connects (see above); a connector or facade error is logged and
  // returned, leaving the missing facades absent.
  base::Error Connect();
  // One PING through the connector, connecting first when there is none.
  base::Error Ping();
  // The shared connector once connected; null before.
  std::shared_ptr<norq::temporal::model::Connector> Conn();

  // Key-value operations. ttl and expire are whole seconds; zero or
  // negative stores without expiry for SetKey, SetHash.
  base::Error GetKey(const std::string& key, std::string* value) override;
  // The values of the prefixed keys, in order, in one MGET (a GET each on a
  // cluster); absent for a missing key and for one that holds no text. The
  // error is logged and returned, with no values.
  base::Error GetMulti(const std::vector<std::string>& keys,
                       std::vector<std::optional<std::string>>* values);
  // The error is logged and returned, so that callers can answer it.
  base::Error SetKey(const std::string& key, const std::string& value, int64_t ttl) override;
  // The remaining seconds, -1 without expiry, -2 for a missing key; a
  // KeyError only when Redis reports the key missing, else the error itself.
  base::Error GetExp(const std::string& key, int64_t* ttl);
  base::Error SetExp(const std::string& key, int64_t ttl) override;
  void Decrement(const std::string& key);
  // The new value; a counter it creates gets the expiry in the same atomic
  // step. 0 when either fails, and then the counter is as it was before.
  int64_t IncrementWithExpire(const std::string& key, int64_t expire);
  std::vector<std::string> GetKeys(const std::string& filter);
  base::Error GetKeysWithOpts(const base::Context& ctx, const std::string& filter,
                              std::shared_ptr<std::map<std::string, uint64_t>> cursor,
                              int64_t count, models::KeysCursorPair* out) override;
  // Null when the read failed.
  std::shared_ptr<models::KeysValuesPair> GetKeysAndValuesWithFilter(const std::string& filter);
  std::shared_ptr<models::KeysValuesPair> GetKeysAndValues();
  bool DeleteKey(const std::string& key);
  bool DeleteRawKey(const std::string& key);
  bool DeleteKeys(const std::vector<std::string>& keys);
  bool DeleteRawKeys(const std::vector<std::string>& keys, const std::string& prefix);
  bool DeleteScanMatch(const std::string& pattern);
  // The value as JSON text under the prefixed key (a plain string key).
  template <class T>
  base::Error SetHash(const std::string& key, const T& value, int64_t ttl) {
    return SetHashValue(key, reflect::TypeOf<T>(), &value, ttl);
  }
  base::Error SetHashValue(const std::string& key, const reflect::TypeInfo& type, const void* value,
                           int64_t ttl);
  // GET and DEL in one transaction; a missing key gives the driver's KeyNotFound.
  base::Error GetAndDeleteHash(const std::string& key, std::string* value);
  int64_t SetRollingWindow(const std::string& key, int64_t per, int64_t expire);

  // List operations.
  void AppendToList(const std::string& key, const std::string& value);
  base::Error AppendBytesToList(const std::string& key, const std::string& value);
  base::Error GetListRange(const std::string& key, int64_t from, int64_t to,
                           std::vector<std::string>* values) override;
  // The whole list, read and deleted in one transaction.
  std::vector<std::string> GetAndDeleteSet(const std::string& key);

  // Set operations. An expire above 0 re-arms the set's expiry at every
  // addition.
  void AddToUniqueSet(const std::string& key, const std::string& member, int64_t expire);
  void RemoveFromUniqueSet(const std::string& key, const std::string& member);
  // One SREM per value, in order, stopping at the first failure; a text is
  // used as it is, any other value in its default text form.
  void ClearUniqueSet(const std::string& key, const std::vector<reflect::Dynamic>& values);
  std::vector<std::string> GetUniquetSetMembers(const std::string& key);
  // Whether member is in the set, and how many members it has; read
  // failures are logged and answered.
  base::Error IsMemberOfUniqueSet(const std::string& key, const std::string& member,
                                  bool* is_member);
  base::Error UniqueSetSize(const std::string& key, int64_t* size);

  // Subscribes to channel (never prefixed) and hands each published message
  // to handler until ctx ends (no error) or the subscription breaks.
  base::Error StartPubSubHandler(const base::Context& ctx, const std::string& channel,
                                 const MessageHandler& handler);
  // Empties every database of the deployment, whatever the prefix.
  base::Error Flush();

 private:
  struct Facades;
  template <class F>
  using FacadePtr = std::shared_ptr<F> Facades::*;

  base::Error ConnectLocked();
  // The facade, connecting first when it is absent (with the info line);
  // null with *err set when that fails.
  template <class F>
  std::shared_ptr<F> Need(FacadePtr<F> which, base::Error* err);
  std::shared_ptr<norq::temporal::model::KeyValue> KV(base::Error* err);
  std::shared_ptr<norq::temporal::model::Set> SetFacade(base::Error* err);
  std::shared_ptr<norq::temporal::model::List> ListFacade(base::Error* err);
  // The same for the operations, which log a facade they cannot have as
  // the failed reconnection it is.
  std::shared_ptr<norq::temporal::model::KeyValue> KVOrLog(base::Error* err);
  std::shared_ptr<norq::temporal::model::Set> SetOrLog(base::Error* err);
  std::shared_ptr<norq::temporal::model::List> ListOrLog(base::Error* err);

  // The prefixed key, with its debug line.
  std::string FixKey(const std::string& key) const;
  std::string Pattern(const std::string& filter) const;
  std::string StripPrefix(std::string key) const;
  std::string Shown(const std::string& key) const;
  void DebugKey(std::string_view message, const std::string& key) const;

  const std::string key_prefix_;
  const bool is_analytics_;
  const config::StorageConfig cfg_;
  const bool enable_key_logging_;
  const std::shared_ptr<ConnectorSlots> slots_;
  const std::vector<norq::temporal::model::OptionPtr> opts_;

  std::mutex mu_;
  std::unique_ptr<Facades> facades_;  // guarded by mu_
};

// A manager over the process's connectors with the "storage" section of the
// configuration snapshot, or "analytics_storage" when is_analytics and
// enable_separate_analytics_store are both on.
std::shared_ptr<StorageManager> NewStorageManager(std::string key_prefix, bool is_analytics);

}  // namespace norq::internal::storage::temporal
