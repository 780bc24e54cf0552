/*
 * Resolves a login key to its decoded session in steps that can each end the login: the length
 * bound, the invalid-key cache, Redis, then the migration record of the request's group. A failed
 * lookup goes to addToInvalidCache, which judges by the error whether the key is remembered; a
 * session that decodes clears the key's entry again. SetKeyMigrationSession must have stored a
 * record before the old key logs in, and that login consumes it. The handler takes no lock and
 * relies on the store and the cache for that.
 */
#include "session/handler.h"

#include <chrono>

#include "base/duration.h"
#include "base/gofmt.h"
#include "config/snapshot.h"
#include "encoding/json/decode.h"
#include "internal/storage/temporal/storage_manager.h"
#include "logger/mask.h"

namespace norq::session {

using internal::storage::temporal::IsKeyNotFoundError;

std::shared_ptr<Handler> UserSessions;

namespace {

// Taken while the program starts: GetLogger puts the level back to the
// environment's at every call, so it must not run once start-up has set it.
logger::Logger& package_log = logger::GetLogger();

}  // namespace

// Binds to package_log instead of calling GetLogger, which would reset the level. package_log is a
// reference set during static initialisation, so no Handler may be made before that.
Handler::Handler(std::shared_ptr<StorageManager> store, std::shared_ptr<Cache> cache)
    : store(std::move(store)), log(package_log), invalidCache(std::move(cache)) {}

base::Error Handler::Connect() { return store->Connect(); }

std::string Handler::Shown(const std::string& key) const {
  return logger::ShownKey(key, config::CurrentConfig()->EnableKeyLogging);
}

bool Handler::GetSession(const models::GroupLoginRequest& request, Session* out) {
  *out = Session{};
  if (request.UserKey.size() > kMaxKeyLength) {
    log.Warnf("Refused a login key of %d bytes: keys are at most %d bytes", request.UserKey.size(),
              kMaxKeyLength);
    return false;
  }
  const std::string cache_key = kInvalidKeyPrefix + request.UserKey;
  if (invalidCache && invalidCache->Get(cache_key)) {
    log.Debug("Invalid key from cache: " + Shown(request.UserKey));
    return false;
  }
  std::string text;
  // Not only a missing key but any error leads to the migration lookup; the error itself is kept
  // for addToInvalidCache.
  if (base::Error err = store->GetKey(request.UserKey, &text)) {
    KeyMigrationSession record;
    if (!getKeyMigrationSession(request.UserKey, request.GroupID, &record)) {
      addToInvalidCache(request.UserKey, err);
      return false;
    }
    if (base::Error new_err = store->GetKey(record.NewSessionID, &text)) {
      log.WithError(new_err).Error("error getting new session for migrated key");
      // Remembered under the old key, since that is the text the client would send again.
      addToInvalidCache(request.UserKey, new_err);
      return false;
    }
    out->Migration = reflect::Ptr<KeyMigrationSession>::Make(std::move(record));
  }
  if (base::Error err = encoding::json::Unmarshal(text, &out->Data)) {
    log.WithError(err).Error(kUnmarshalSessionError);
    return false;
  }
  // The cache missed above, but another login may have added the key since, while Redis did not
  // yet hold it.
  if (invalidCache) {
    invalidCache->Delete(cache_key);
    if (log.IsLevelEnabled(logger::Level::kDebug))
      log.Debugf("Removed from invalid cache after successful retrieval: %s",
                 Shown(request.UserKey));
  }
  return true;
}

void Handler::addToInvalidCache(const std::string& key, const base::Error& err) {
  if (!invalidCache || !err) return;
  // A failure such as a lost connection says nothing about the key; caching it would refuse a
  // valid key for the whole TTL.
  if (!IsKeyNotFoundError(err)) {
    log.Debugf("Not caching key due to non-KeyError: %v", err);
    return;
  }
  const int64_t ttl = config::CurrentConfig()->InvalidKeyCacheTTL;
  invalidCache->Set(kInvalidKeyPrefix + key, std::chrono::seconds(ttl));
  log.Debugf("Added to invalid cache: %s (TTL: %v)", Shown(key),
             base::Duration(std::chrono::seconds(ttl)));
}

base::Error Handler::SetKeyMigrationSession(const KeyMigrationSession& record) {
  KeyMigrationSession stored = record;
  // Cuts through the first dot, so "o1.g1" becomes "g1" and "a.b.c" becomes "b.c"; a name without
  // a dot stays whole. The result must equal the GroupID of the login, which is used uncut to
  // build the lookup key.
  if (size_t dot = stored.GroupKey.find('.'); dot != std::string::npos) {
    stored.GroupKey = stored.GroupKey.substr(dot + 1);
  }
  return store->SetHash(MigrationKey(stored.GroupKey, stored.OldSessionID), stored, kMigrationLife);
}

void Handler::DeleteKeyMigrationSession(const std::string& session_id,
                                        const std::string& group_key) {
  store->DeleteKey(MigrationKey(group_key, session_id));
}

bool Handler::getKeyMigrationSession(const std::string& session_id, const std::string& group_key,
                                     KeyMigrationSession* out) {
  std::string text;
  if (store->GetAndDeleteHash(MigrationKey(group_key, session_id), &text)) return false;
  // Decoded into a local so that a record that fails to decode leaves out untouched.
  KeyMigrationSession record;
  if (base::Error err = encoding::json::Unmarshal(text, &record)) {
    log.WithError(err).Error(kUnmarshalSessionError);
    return false;
  }
  // Reads record's fields, so it must come before the move below.
  DeleteKeyMigrationSession(record.OldSessionID, record.GroupKey);
  *out = std::move(record);
  return true;
}

}  // namespace norq::session
