// Handler: the session lookup behind "Login" and "LoginWithGroup". A key's
// session is the control plane's JSON under the key in the session
// namespace; a key that Redis reports missing is remembered in the
// invalid-key cache for invalid_key_cache_ttl seconds, so that a gateway
// repeating a bad login does not reach Redis until the entry expires. A
// rotated key's old text finds the new session once, through its key
// migration record.
//
// Thread-safety: every operation may run from any task at once; the store
// and cache must be safe for that too.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "logger/logger.h"
#include "models/rpc_requests.h"
#include "session/invalid_key_cache.h"
#include "session/session.h"

namespace norq::internal::storage::temporal {
class StorageManager;
}

namespace norq::session {

inline constexpr char kInvalidKeyPrefix[] = "invalid-";
// The longest key looked up at all. Keys the control plane issues are a
// few dozen bytes; a longer one is refused before the invalid-key cache or
// Redis sees it, since every missing key is remembered there for a while
// and a request may carry megabytes.
inline constexpr size_t kMaxKeyLength = 1024;
inline constexpr char kUnmarshalSessionError[] = "Couldn't unmarshal session object";

class Handler {
 public:
  using StorageManager = internal::storage::temporal::StorageManager;

  // store: the session namespace's manager; cache may be null (no
  // invalid-key cache).
  Handler(std::shared_ptr<StorageManager> store, std::shared_ptr<Cache> cache);
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;

  base::Error Connect();
  // The session of request.UserKey (through a migration record of
  // request.GroupID when the key itself is gone); false when there is none
  // or the key is longer than kMaxKeyLength.
  bool GetSession(const models::GroupLoginRequest& request, Session* out);
  base::Error SetKeyMigrationSession(const KeyMigrationSession& record);
  void DeleteKeyMigrationSession(const std::string& session_id, const std::string& group_key);
  // Reads and removes the record in one step, so it serves one login only.
  bool getKeyMigrationSession(const std::string& session_id, const std::string& group_key,
                              KeyMigrationSession* out);
  void addToInvalidCache(const std::string& key, const base::Error& err);

 private:
  std::string Shown(const std::string& key) const;

  const std::shared_ptr<StorageManager> store;
  logger::Logger& log;
  const std::shared_ptr<Cache> invalidCache;
};

// The process-wide handler, made at start-up.
extern std::shared_ptr<Handler> UserSessions;

}  // namespace norq::session
