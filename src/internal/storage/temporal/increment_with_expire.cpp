// IncrementWithExpire: INCR and, for a counter the INCR created, EXPIRE, as
// one server-side script.
//
// Sent as two commands, a connection that broke (or an EXPIRE that failed)
// between them left a counter that never expires; a rate-limit counter then
// never resets. The script runs atomically, and when the EXPIRE fails it
// puts the counter back as it was (deleted when the INCR created it, else
// decremented), so a failure changes nothing. A script with one key is
// routed by that key's slot, so it works on a cluster as well.
#include <string>

#include "internal/storage/temporal/facades.h"
#include "internal/storage/temporal/package_log.h"
#include "internal/storage/temporal/storage_manager.h"
#include "redis/reply.h"
#include "redis/universal_client.h"
#include "temporal/temperr/errors.h"

namespace norq::internal::storage::temporal {

namespace {

// The reply is {"ok", new value}, {"incr", error text} or
// {"expire", error text}.
constexpr std::string_view kScript = R"lua(
local existed = redis.call('EXISTS', KEYS[1])
local v = redis.pcall('INCR', KEYS[1])
if type(v) == 'table' and v.err then return {'incr', v.err} end
if v == 1 then
  local e = redis.pcall('EXPIRE', KEYS[1], ARGV[1])
  if type(e) == 'table' and e.err then
    if existed == 1 then redis.call('DECR', KEYS[1]) else redis.call('DEL', KEYS[1]) end
    return {'expire', e.err}
  end
end
return {'ok', v}
)lua";

enum class Stage { kIncrement, kExpire };

// The new value, or the failing stage and its error.
base::Error RunScript(redis::UniversalClient& client, const std::string& key, int64_t expire,
                      int64_t* value, Stage* stage) {
  *stage = Stage::kIncrement;
  redis::Reply reply;
  redis::Command cmd = {"EVAL", std::string(kScript), "1", key, std::to_string(expire)};
  if (base::Error err = client.Do(cmd, redis::kNoDeadline, &reply)) return err;
  if (!reply.IsArray() || reply.elements.size() != 2 || !reply.elements[0].IsText()) {
    return base::New("unexpected reply to the increment script");
  }
  const std::string& outcome = reply.elements[0].str;
  const redis::Reply& result = reply.elements[1];
  if (outcome == "ok" && result.type == redis::Reply::Type::kInteger) {
    *value = result.integer;
    return base::Error();
  }
  if (outcome == "expire") *stage = Stage::kExpire;
  return base::New(result.IsText() ? result.str : "unexpected reply to the increment script");
}

}  // namespace

int64_t StorageManager::IncrementWithExpire(const std::string& key, int64_t expire) {
  base::Error err;
  auto kv = KVOrLog(&err);
  if (!kv) return 0;
  std::shared_ptr<redis::UniversalClient> client;
  std::shared_ptr<norq::temporal::model::Connector> conn = Conn();
  if (!conn || !conn->As(std::any(&client)) || !client) {
    package_log.Error("Error trying to increment value:" +
                      norq::temporal::temperr::InvalidRedisClient.Message());
    return 0;
  }
  std::string fixed = FixKey(key);
  DebugKey("Incrementing raw key: ", fixed);
  int64_t value = 0;
  Stage stage;
  if ((err = RunScript(*client, fixed, expire, &value, &stage))) {
    package_log.Error((stage == Stage::kExpire ? "Error trying to set expire:"
                                               : "Error trying to increment value:") +
                      err.Message());
    return 0;
  }
  if (DebugEnabled()) {
    package_log.Debug("Incremented key: " + Shown(fixed) + ", val is: " + std::to_string(value));
    if (value == 1) package_log.Debug("--> Setting Expire");
  }
  return value;
}

}  // namespace norq::internal::storage::temporal
