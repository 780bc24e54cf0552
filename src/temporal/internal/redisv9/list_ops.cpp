// The List facade's operations. Keys go to the server as given, empty ones
// included.
#include "temporal/internal/redisv9/redis_v9.h"
#include "temporal/temperr/errors.h"

namespace norq::temporal::internal::redisv9 {

base::Error RedisV9::Push(const base::Context& ctx, const char* command, bool pipelined,
                          const std::string& key, const std::vector<std::string>& values) {
  // Nothing to push succeeds even without a client, because this test comes before the client
  // check.
  if (values.empty()) return base::Error();
  // The pipelined path doesn't go through Do, so the client and context checks are made here.
  if (!client_) return temperr::InvalidRedisClient;
  if (base::Error err = ctx.Err()) return err;
  if (pipelined) {
    std::vector<redis::Command> cmds;
    cmds.reserve(values.size());
    // One command per value, in the order given, so both paths build the same list.
    for (const std::string& v : values) cmds.push_back({command, key, v});
    std::vector<redis::Reply> replies;
    return client_->Pipeline(cmds, DeadlineOf(ctx), &replies);
  }
  for (const std::string& v : values) {
    redis::Reply r;
    // The first failure stops the loop; values already pushed stay in the list.
    if (base::Error err = Do(ctx, {command, key, v}, &r)) return err;
  }
  return base::Error();
}

base::Error RedisV9::Append(const base::Context& ctx, bool pipelined, const std::string& key,
                            const std::vector<std::string>& values) {
  return Push(ctx, "RPUSH", pipelined, key, values);
}

// Each value goes to the head in turn, so they end up reversed: pushing a, then b onto an empty
// list leaves b, a.
base::Error RedisV9::Prepend(const base::Context& ctx, bool pipelined, const std::string& key,
                             const std::vector<std::string>& values) {
  return Push(ctx, "LPUSH", pipelined, key, values);
}

base::Error RedisV9::Length(const base::Context& ctx, const std::string& key, int64_t* length) {
  redis::Reply r;
  if (base::Error err = Do(ctx, {"LLEN", key}, &r)) return err;
  *length = r.integer;
  return base::Error();
}

// Both ends are inclusive and negative indexes count from the tail, so 0 and -1 read the whole
// list. An absent key gives no values.
base::Error RedisV9::Range(const base::Context& ctx, const std::string& key, int64_t start,
                           int64_t stop, std::vector<std::string>* values) {
  values->clear();
  redis::Reply r;
  if (base::Error err = Do(ctx, {"LRANGE", key, std::to_string(start), std::to_string(stop)}, &r)) {
    return err;
  }
  for (redis::Reply& v : r.elements) values->push_back(std::move(v.str));
  return base::Error();
}

// The sign of count picks the direction: positive removes that many matches from the head,
// negative from the tail, and 0 removes every match.
base::Error RedisV9::Remove(const base::Context& ctx, const std::string& key, int64_t count,
                            const std::string& element, int64_t* removed) {
  redis::Reply r;
  if (base::Error err = Do(ctx, {"LREM", key, std::to_string(count), element}, &r)) return err;
  *removed = r.integer;
  return base::Error();
}

base::Error RedisV9::Pop(const base::Context& ctx, const std::string& key, int64_t stop,
                         std::vector<std::string>* values) {
  values->clear();
  if (!client_) return temperr::InvalidRedisClient;
  if (base::Error err = ctx.Err()) return err;
  // LRANGE includes its end index. A stop of 3 reads indexes 0 to 2, and LTRIM 3 -1 then keeps the
  // list from index 3 on.
  const int64_t end = stop > 0 ? stop - 1 : stop;
  std::vector<redis::Command> cmds = {{"LRANGE", key, "0", std::to_string(end)}};
  // Here -1 takes the whole list. Trimming from -1 would keep the last element, so the key is
  // deleted instead.
  if (stop == -1) {
    cmds.push_back({"DEL", key});
  } else {
    cmds.push_back({"LTRIM", key, std::to_string(stop), "-1"});
  }
  std::vector<redis::Reply> replies;
  // The transaction keeps other clients' commands from running between the read and the removal.
  if (base::Error err = client_->TxPipeline(cmds, DeadlineOf(ctx), &replies)) return err;
  if (replies.empty()) return base::Error();
  // The read was queued first, so its reply is the front one; the removal's reply isn't used.
  for (redis::Reply& v : replies.front().elements) values->push_back(std::move(v.str));
  return base::Error();
}

}  // namespace norq::temporal::internal::redisv9
