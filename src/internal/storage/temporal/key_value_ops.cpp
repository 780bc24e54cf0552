// The key-value operations of StorageManager.
#include <string>

#include "base/gofmt.h"
#include "encoding/json/encode.h"
#include "internal/storage/temporal/facades.h"
#include "internal/storage/temporal/package_log.h"
#include "internal/storage/temporal/storage_manager.h"
#include "redis/errors.h"
#include "redis/reply.h"
#include "redis/universal_client.h"
#include "temporal/temperr/errors.h"

namespace norq::internal::storage::temporal {

namespace model = norq::temporal::model;

namespace {

// Text followed directly by the error's message, as the lines of this
// package print a failure inline.
std::string With(std::string_view text, const base::Error& err) {
  // No separator is added: a caller that wants a space puts it at the end of text, as in "Could
  // not EXPIRE key: ".
  std::string line(text);
  line += err.Message();
  return line;
}

// A command on a key that holds a list, a set or a hash rather than a text.
bool WrongType(const base::Error& err) {
  // An error that is not a server reply, such as a broken connection, gives null here and so
  // counts as no wrong type.
  const auto* reply = base::As<redis::ServerError>(err);
  return reply && reply->Kind() == "WRONGTYPE";
}

}  // namespace

// Whatever form the driver gives a missing key, the caller receives a KeyError; other failures
// pass through unchanged.
base::Error StorageManager::GetKey(const std::string& key, std::string* value) {
  base::Error err;
  auto kv = KVOrLog(&err);
  if (!kv) return err;
  DebugKey("[STORE] Getting WAS: ", key);
  std::string fixed = FixKey(key);
  DebugKey("[STORE] Getting: ", fixed);
  if ((err = kv->Get(NoDeadline(), fixed, value))) {
    // Logged at debug level only, so a plain miss writes no error line.
    if (DebugEnabled()) package_log.Debug(With("Error trying to get value:", err));
    if (IsKeyNotFoundError(err)) return NewKeyError();
    return err;
  }
  return base::Error();
}

// Answers one entry per key, in the order of keys. In the key-by-key path, a key holding "1", then
// a list, then a missing key give "1", nullopt, nullopt. On failure values is left empty.
base::Error StorageManager::GetMulti(const std::vector<std::string>& keys,
                                     std::vector<std::optional<std::string>>* values) {
  values->clear();
  base::Error err;
  auto kv = KVOrLog(&err);
  if (!kv) return err;
  std::vector<std::string> fixed;
  fixed.reserve(keys.size());
  // The prefix is joined on directly here, without FixKey, unlike in GetKey.
  for (const std::string& key : keys) fixed.push_back(key_prefix_ + key);
  if (!(err = kv->GetMulti(NoDeadline(), fixed, values))) return err;
  // A cluster reads key by key, and the GET of a key that holds no text
  // fails; such a key reads as absent, as MGET answers it.
  if (WrongType(err)) {
    // The failed call may have left entries behind; starting from empty keeps each position in
    // step with its key.
    values->clear();
    for (const std::string& key : fixed) {
      std::string value;
      err = kv->Get(NoDeadline(), key, &value);
      // Any other failure stops the loop with err still set, so the block after it discards the
      // partial result and the error is returned.
      if (err && !WrongType(err) && !IsKeyNotFoundError(err)) break;
      // An empty text is answered as absent too, not as an empty string.
      values->push_back(err || value.empty() ? std::nullopt : std::optional(std::move(value)));
      // A tolerated error must not outlive its key: left set by the last one, it would fail the
      // whole read below.
      err = base::Error();
    }
  }
  if (err) {
    values->clear();
    package_log.WithError(err).Error("Error trying to GetMulti");
  }
  return err;
}

// ttl is in whole seconds; SecondsDuration caps very large values instead of letting them
// overflow.
base::Error StorageManager::SetKey(const std::string& key, const std::string& value, int64_t ttl) {
  base::Error err;
  auto kv = KVOrLog(&err);
  if (!kv) return err;
  DebugKey("[STORE] SET Raw key is: ", key);
  std::string fixed = FixKey(key);
  DebugKey("[STORE] Setting key: ", fixed);
  if ((err = kv->Set(NoDeadline(), fixed, value, SecondsDuration(ttl)))) {
    package_log.Error(With("Error trying to set value: ", err));
    return err;
  }
  return base::Error();
}

base::Error StorageManager::GetExp(const std::string& key, int64_t* ttl) {
  *ttl = 0;
  base::Error err;
  auto kv = KVOrLog(&err);
  if (!kv) return err;
  std::string fixed = FixKey(key);
  DebugKey("Getting exp for key: ", fixed);
  // Read into a local first, so *ttl stays 0 on every failure whatever the call wrote.
  int64_t remaining = 0;
  if ((err = kv->TTL(NoDeadline(), fixed, &remaining))) {
    package_log.Error(With("Error trying to get TTL: ", err));
    // Only a missing key is answered "Key not found"; a broken connection
    // or any other failure keeps its own error, so callers do not take an
    // outage for an absent key.
    if (IsKeyNotFoundError(err)) return NewKeyError();
    return err;
  }
  *ttl = remaining;
  return base::Error();
}

// Takes seconds like SetKey, with the same saturating conversion, and returns the facade's error
// as it is.
base::Error StorageManager::SetExp(const std::string& key, int64_t ttl) {
  base::Error err;
  auto kv = KVOrLog(&err);
  if (!kv) return err;
  if ((err = kv->Expire(NoDeadline(), FixKey(key), SecondsDuration(ttl)))) {
    package_log.Error(With("Could not EXPIRE key: ", err));
    return err;
  }
  return base::Error();
}

// The caller learns neither the new value nor a failure of the command; the latter goes to the log
// only.
void StorageManager::Decrement(const std::string& key) {
  base::Error err;
  auto kv = KVOrLog(&err);
  if (!kv) return;
  std::string fixed = FixKey(key);
  DebugKey("[STORE] Decrementing key: ", fixed);
  int64_t value = 0;
  if ((err = kv->Decrement(NoDeadline(), fixed, &value))) {
    package_log.Error(With("Error trying to decrement value:", err));
  }
}

// An empty result stands for no match as well as for a failure, and only the log tells them apart.
std::vector<std::string> StorageManager::GetKeys(const std::string& filter) {
  base::Error err;
  auto kv = KVOrLog(&err);
  if (!kv) return {};
  std::string pattern = Pattern(filter);
  DebugKey("[STORE] Getting keys by: ", pattern);
  std::vector<std::string> keys;
  if ((err = kv->Keys(NoDeadline(), pattern, &keys))) {
    package_log.Error(With("Error trying to get Keys:", err));
    return {};
  }
  // Each name goes back into its own place with the prefix taken off, so the order from the facade
  // is kept.
  for (std::string& k : keys) k = StripPrefix(std::move(k));
  return keys;
}

// Runs under the caller's ctx, unlike its neighbours, which use NoDeadline. out is reset first, so
// a failure leaves an empty pair and not an earlier page.
base::Error StorageManager::GetKeysWithOpts(const base::Context& ctx, const std::string& filter,
                                            std::shared_ptr<std::map<std::string, uint64_t>> cursor,
                                            int64_t count, models::KeysCursorPair* out) {
  *out = models::KeysCursorPair();
  base::Error err;
  auto kv = KVOrLog(&err);
  if (!kv) return err;
  model::KeysPage page;
  if ((err = kv->GetKeysWithOpts(ctx, Pattern(filter), std::move(cursor), count, &page))) {
    package_log.Error(With("Error trying to get KeysWithOpts:", err));
    return err;
  }
  out->Keys.reserve(page.Keys.size());
  for (std::string& k : page.Keys) out->Keys.push_back(StripPrefix(std::move(k)));
  // The scan position and the continue flag are handed on untouched; only the key names are
  // changed.
  out->Cursor = std::move(page.Cursors);
  out->Continue = page.Continue;
  return base::Error();
}

// A failure is answered with nullptr, while a filter that matches nothing gives a pair built from
// an empty map, so callers must check the pointer before use.
std::shared_ptr<models::KeysValuesPair> StorageManager::GetKeysAndValuesWithFilter(
    const std::string& filter) {
  base::Error err;
  auto kv = KVOrLog(&err);
  if (!kv) return nullptr;
  std::string pattern = Pattern(filter);
  DebugKey("[STORE] Getting list by: ", pattern);
  std::map<std::string, std::string> found;
  if ((err = kv->GetKeysAndValuesWithFilter(NoDeadline(), pattern, &found))) {
    package_log.Error(With("Error trying to get KeysAndValuesWithFilter:", err));
    return nullptr;
  }
  auto pair = std::make_shared<models::KeysValuesPair>();
  pair->ProcessResults(found);
  return pair;
}

// Shares the path above, so this can return nullptr too.
std::shared_ptr<models::KeysValuesPair> StorageManager::GetKeysAndValues() {
  return GetKeysAndValuesWithFilter("");
}

bool StorageManager::DeleteKey(const std::string& key) {
  base::Error err;
  auto kv = KVOrLog(&err);
  if (!kv) return false;
  DebugKey("DEL Key was: ", key);
  std::string fixed = FixKey(key);
  DebugKey("DEL Key became: ", fixed);
  if ((err = kv->Delete(NoDeadline(), fixed))) {
    package_log.WithError(err).Error("Error trying to delete key:");
    return false;
  }
  return true;
}

// The key is used exactly as given, so the caller must pass the full name as stored in Redis,
// prefix included.
bool StorageManager::DeleteRawKey(const std::string& key) {
  base::Error err;
  auto kv = KVOrLog(&err);
  if (!kv) return false;
  if ((err = kv->Delete(NoDeadline(), key))) {
    package_log.WithError(err).Error("Error trying to DeleteRawKey");
    return false;
  }
  return true;
}

// The pattern goes out as given, with no prefix added, so it can match keys outside this manager's
// own prefix.
bool StorageManager::DeleteScanMatch(const std::string& pattern) {
  base::Error err;
  auto kv = KVOrLog(&err);
  if (!kv) return false;
  int64_t deleted = 0;
  if ((err = kv->DeleteScanMatch(NoDeadline(), pattern, &deleted))) {
    package_log.WithError(err).Error("Error trying to DeleteScanMatch");
    return false;
  }
  // The count is dropped: true means the command succeeded, even if deleted is 0.
  return true;
}

// Each key goes through FixKey as in DeleteKey, and all are sent in one call. The number deleted
// is not reported.
bool StorageManager::DeleteKeys(const std::vector<std::string>& keys) {
  base::Error err;
  auto kv = KVOrLog(&err);
  if (!kv) return false;
  std::vector<std::string> fixed;
  fixed.reserve(keys.size());
  for (const std::string& k : keys) fixed.push_back(FixKey(k));
  int64_t deleted = 0;
  if ((err = kv->DeleteKeys(NoDeadline(), fixed, &deleted))) {
    package_log.WithError(err).Error("Error trying to DeleteKeys");
    return false;
  }
  return true;
}

// The caller's prefix takes the place of FixKey: prefix "p-" with key "a" deletes "p-a".
bool StorageManager::DeleteRawKeys(const std::vector<std::string>& keys,
                                   const std::string& prefix) {
  base::Error err;
  auto kv = KVOrLog(&err);
  if (!kv) return false;
  std::vector<std::string> fixed;
  fixed.reserve(keys.size());
  for (const std::string& k : keys) fixed.push_back(prefix + k);
  int64_t deleted = 0;
  if ((err = kv->DeleteKeys(NoDeadline(), fixed, &deleted))) {
    package_log.WithError(err).Error("Error trying to DeleteRawKeys");
    return false;
  }
  return true;
}

// The value is stored as one JSON text, not as a Redis hash, so it is read with GET. value must
// point to an object of the kind that type describes.
base::Error StorageManager::SetHashValue(const std::string& key, const reflect::TypeInfo& type,
                                         const void* value, int64_t ttl) {
  base::Error err;
  auto kv = KVOrLog(&err);
  if (!kv) return err;
  std::string text;
  // Encoding comes before the write, so a value that cannot be encoded leaves the stored one
  // untouched.
  if ((err = encoding::json::AppendValue(&text, type, value))) {
    package_log.WithError(err).Error("Error marshaling struct to JSON");
    return err;
  }
  if ((err = kv->Set(NoDeadline(), FixKey(key), text, SecondsDuration(ttl)))) {
    package_log.WithError(err).Error("Error storing hash value in Redis");
    return err;
  }
  return base::Error();
}

// GET and DEL inside one MULTI/EXEC: a key-rotation record read by two
// logins at once must serve only one of them. GETDEL would do it in one
// command, but servers before 6.2 (and managed services that lag behind
// them or disable commands) refuse it, while a transaction is atomic on
// every version and costs the same one round trip; its single key keeps it
// in one cluster slot.
base::Error StorageManager::GetAndDeleteHash(const std::string& key, std::string* value) {
  base::Error err;
  auto kv = KV(&err);
  // kv serves only as the check that the manager is connected; the commands go through the client
  // taken from the connector.
  if (!kv) return err;
  std::shared_ptr<redis::UniversalClient> client;
  std::shared_ptr<model::Connector> conn = Conn();
  // As receives the address of client and fills it in; a refusal and a null client are treated
  // alike.
  if (!conn || !conn->As(std::any(&client)) || !client) {
    return norq::temporal::temperr::InvalidRedisClient;
  }
  std::string fixed = FixKey(key);
  std::vector<redis::Reply> replies;
  // Replies come in command order, so replies[0] belongs to GET and replies[1] to DEL.
  if ((err = client->TxPipeline({{"GET", fixed}, {"DEL", fixed}}, redis::kNoDeadline, &replies))) {
    return err;
  }
  // Checked before indexing, as replies[0] is read next.
  if (replies.size() != 2) return base::New("unexpected reply to MULTI GET DEL EXEC");
  // This is the driver's error and not a KeyError; IsKeyNotFoundError accepts both. *value keeps
  // what it held.
  if (replies[0].IsNil()) return norq::temporal::temperr::KeyNotFound;
  *value = std::move(replies[0].str);
  return base::Error();
}

int64_t StorageManager::SetRollingWindow(const std::string&, int64_t, int64_t) {
  package_log.Debug("SetRollingWindow not implemented");
  return 0;
}

}  // namespace norq::internal::storage::temporal
