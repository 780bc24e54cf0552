// The KeyValue operations whose work depends on the client kind: on a
// cluster they reach every master (or send one command per key, so keys in
// different slots work), merging under one lock per call.
#include <mutex>

#include "redis/cluster_client.h"
#include "redis/errors.h"
#include "redis/slot.h"
#include "temporal/internal/redisv9/redis_v9.h"
#include "temporal/internal/redisv9/scan.h"
#include "temporal/temperr/errors.h"

namespace norq::temporal::internal::redisv9 {

namespace {

// Yields null for a cluster client and for an empty handle, so callers try this cast, then
// AsCluster, and report an error when both fail.
redis::Client* AsSingle(const ClientHandle& c) { return dynamic_cast<redis::Client*>(c.get()); }

redis::ClusterClient* AsCluster(const ClientHandle& c) {
  return dynamic_cast<redis::ClusterClient*>(c.get());
}

bool IsClosed(const base::Error& err) { return base::Is(err, redis::ErrClosed); }

// What a fan-out over the masters gathered: the first node error and the
// merged result, under the call's one lock.
struct FanOut {
  // Guards first and also whatever result the callbacks merge, such as the key list or the running
  // total.
  std::mutex mu;
  base::Error first;

  // The caller must hold mu. Later errors are dropped, and a success doesn't clear an earlier
  // failure.
  void Record(const base::Error& err) {
    if (err && !first) first = err;
  }
  // The call's error: a closed client wins, then the first node error,
  // then the fan-out's own (such as a layout that would not load).
  base::Error Result(const base::Error& overall) const {
    // Takes no lock, so call it only once the fan-out has returned.
    if (IsClosed(overall) || IsClosed(first)) return temperr::ClosedConnection;
    if (first) return first;
    return overall;
  }
};

}  // namespace

// Scans the one node or every master. On failure the output stays empty, because the keys are
// collected in a local list and handed over only at the end.
base::Error RedisV9::Keys(const base::Context& ctx, const std::string& pattern,
                          std::vector<std::string>* keys) {
  keys->clear();
  if (base::Error err = ctx.Err()) return err;
  const redis::Deadline deadline = DeadlineOf(ctx);
  if (redis::Client* single = AsSingle(client_)) {
    std::vector<std::string> found;
    if (base::Error err = ScanAll(*single, deadline, pattern, &found)) return MapClosed(err);
    *keys = std::move(found);
    return base::Error();
  }
  redis::ClusterClient* cluster = AsCluster(client_);
  // Reached with no client at all or with one of another kind.
  if (cluster == nullptr) return temperr::InvalidRedisClient;
  FanOut fan;
  std::vector<std::string> merged;
  base::Error overall = cluster->ForEachMaster(deadline, [&](redis::Client& node) {
    // Each master scans into its own list without the lock, which is then taken only for the
    // merge.
    std::vector<std::string> found;
    base::Error err = ScanAll(node, deadline, pattern, &found);
    std::lock_guard<std::mutex> lock(fan.mu);
    fan.Record(err);
    if (!err) merged.insert(merged.end(), found.begin(), found.end());
    // Success is returned even after a failed scan: node errors travel through fan, which leaves
    // overall for failures of the fan-out itself.
    return base::Error();
  });
  if (base::Error err = fan.Result(overall)) return err;
  *keys = std::move(merged);
  return base::Error();
}

// Values line up with keys by position, with nullopt for an absent one: asking for a, x and b when
// x is missing gives a's value, nullopt, b's value.
base::Error RedisV9::GetMulti(const base::Context& ctx, const std::vector<std::string>& keys,
                              std::vector<std::optional<std::string>>* values) {
  values->clear();
  if (base::Error err = ctx.Err()) return err;
  const redis::Deadline deadline = DeadlineOf(ctx);
  if (redis::Client* single = AsSingle(client_)) {
    redis::Command cmd{"MGET"};
    cmd.insert(cmd.end(), keys.begin(), keys.end());
    redis::Reply r;
    if (base::Error err = single->Do(cmd, deadline, &r)) return err;
    for (redis::Reply& v : r.elements) {
      values->push_back(v.IsNil() ? std::nullopt : std::optional<std::string>(std::move(v.str)));
    }
    return base::Error();
  }
  redis::ClusterClient* cluster = AsCluster(client_);
  if (cluster == nullptr) return temperr::InvalidRedisClient;
  std::vector<std::optional<std::string>> out;
  // MGET requires all its keys in one slot on a cluster, hence a GET for each. Results gather in
  // out, so a failure midway leaves values empty.
  for (const std::string& key : keys) {
    redis::Reply r;
    if (base::Error err = cluster->Do({"GET", key}, deadline, &r)) return err;
    // An empty text counts as absent here, as the cluster path always did.
    out.push_back(r.IsNil() || r.str.empty() ? std::nullopt
                                             : std::optional<std::string>(std::move(r.str)));
  }
  *values = std::move(out);
  return base::Error();
}

base::Error RedisV9::GetKeysAndValuesWithFilter(const base::Context& ctx,
                                                const std::string& pattern,
                                                std::map<std::string, std::string>* out) {
  out->clear();
  std::vector<std::string> keys;
  if (base::Error err = Keys(ctx, pattern, &keys)) return err;
  // MGET without keys is an error on the server, so a pattern that matches nothing must stop here.
  if (keys.empty()) return base::Error();
  std::vector<std::optional<std::string>> values;
  if (base::Error err = GetMulti(ctx, keys, &values)) return err;
  // Pairs the two lists by position; the second bound guards against a reply shorter than the key
  // list. A key the scan returned twice collapses into one map entry.
  for (size_t i = 0; i < keys.size() && i < values.size(); ++i) {
    // A key that vanished between the scan and the read maps to an empty
    // text, as a nil interface value printed as a string would.
    (*out)[keys[i]] = values[i].value_or("");
  }
  return base::Error();
}

// Reads one scan step per node and records where each stopped. The caller passes the returned
// cursors back in while Continue is true. The page shares the caller's map rather than copying it,
// so that map is updated in place.
base::Error RedisV9::GetKeysWithOpts(const base::Context& ctx, const std::string& pattern,
                                     std::shared_ptr<model::CursorMap> cursors, int64_t count,
                                     model::KeysPage* page) {
  if (!cursors) cursors = std::make_shared<model::CursorMap>();
  page->Keys.clear();
  page->Cursors = cursors;
  page->Continue = false;
  if (base::Error err = ctx.Err()) return err;
  const redis::Deadline deadline = DeadlineOf(ctx);
  if (redis::Client* single = AsSingle(client_)) {
    const std::string node_key = NodeCursorKey(*single);
    auto it = cursors->find(node_key);
    // Cursor 0 starts a scan, so a node not yet in the map begins at the start.
    const uint64_t from = it == cursors->end() ? 0 : it->second;
    std::vector<std::string> keys;
    uint64_t next = 0;
    if (base::Error err = ScanPage(*single, deadline, from, pattern, count, &keys, &next)) {
      return MapClosed(err);
    }
    (*cursors)[node_key] = next;
    page->Keys = std::move(keys);
    // The server signals the end of a scan with cursor 0. A page may hold no keys and still have
    // more to come, so callers must go by Continue.
    page->Continue = next != 0;
    return base::Error();
  }
  redis::ClusterClient* cluster = AsCluster(client_);
  if (cluster == nullptr) return temperr::InvalidRedisClient;
  FanOut fan;
  base::Error overall = cluster->ForEachMaster(deadline, [&](redis::Client& node) {
    const std::string node_key = NodeCursorKey(node);
    uint64_t from = 0;
    {
      // The map is shared by all callbacks, so the lookup is locked; the lock is released before
      // the scan so that one master's network call doesn't hold up the others.
      std::lock_guard<std::mutex> lock(fan.mu);
      auto it = cursors->find(node_key);
      if (it != cursors->end()) {
        // Being absent and being 0 differ here: absent means not started, 0 means finished.
        // Scanning from 0 again would return this master's keys a second time.
        if (it->second == 0) return base::Error();  // this master is done
        from = it->second;
      }
    }
    std::vector<std::string> keys;
    uint64_t next = 0;
    base::Error err = ScanPage(node, deadline, from, pattern, count, &keys, &next);
    std::lock_guard<std::mutex> lock(fan.mu);
    if (err) {
      // The failed master's cursor isn't moved, so a later call resumes it from the same place.
      // Keys from the other masters stay in the page, and their cursors have already advanced.
      fan.Record(err);
      return base::Error();
    }
    page->Keys.insert(page->Keys.end(), keys.begin(), keys.end());
    (*cursors)[node_key] = next;
    // One unfinished master is enough: with next cursors 0, 17 and 0 the flag is set, and the
    // following call scans only the second.
    if (next != 0) page->Continue = true;
    return base::Error();
  });
  return fan.Result(overall);
}

// Returns how many keys existed and were removed, so naming a key twice counts it once.
base::Error RedisV9::DeleteKeys(const base::Context& ctx, const std::vector<std::string>& keys,
                                int64_t* deleted) {
  *deleted = 0;
  if (keys.empty()) return temperr::KeyEmpty;
  if (base::Error err = ctx.Err()) return err;
  const redis::Deadline deadline = DeadlineOf(ctx);
  if (redis::Client* single = AsSingle(client_)) {
    redis::Command cmd{"DEL"};
    cmd.insert(cmd.end(), keys.begin(), keys.end());
    redis::Reply r;
    if (base::Error err = single->Do(cmd, deadline, &r)) return err;
    *deleted = r.integer;
    return base::Error();
  }
  redis::ClusterClient* cluster = AsCluster(client_);
  if (cluster == nullptr) return temperr::InvalidRedisClient;
  // One DEL per key avoids the slot restriction. On a failure, deleted keeps the count reached so
  // far, and those keys are gone.
  for (const std::string& key : keys) {
    redis::Reply r;
    if (base::Error err = cluster->Do({"DEL", key}, deadline, &r)) return err;
    *deleted += r.integer;
  }
  return base::Error();
}

namespace {

// Scans one node for pattern and deletes what it found. A cluster node
// refuses a DEL whose keys lie in different slots (CROSSSLOT), so there the
// keys go out as one DEL per slot, pipelined.
base::Error DeleteMatching(redis::Client& node, redis::Deadline deadline,
                           const std::string& pattern, bool per_slot, int64_t* deleted) {
  *deleted = 0;
  std::vector<std::string> keys;
  if (base::Error err = ScanAll(node, deadline, pattern, &keys)) return err;
  // DEL needs at least one key, so an empty scan ends here.
  if (keys.empty()) return base::Error();
  std::vector<redis::Command> cmds;
  if (per_slot) {
    std::map<int, redis::Command> by_slot;
    for (std::string& k : keys) {
      // The slot is computed before the key is moved into its command. Keys sharing a hash tag,
      // such as {a}1 and {a}2, land in the same DEL.
      redis::Command& cmd = by_slot[redis::KeySlot(k)];
      if (cmd.empty()) cmd.push_back("DEL");
      cmd.push_back(std::move(k));
    }
    for (auto& [slot, cmd] : by_slot) cmds.push_back(std::move(cmd));
  } else {
    redis::Command cmd{"DEL"};
    cmd.insert(cmd.end(), keys.begin(), keys.end());
    cmds.push_back(std::move(cmd));
  }
  std::vector<redis::Reply> replies;
  base::Error err = node.Pipeline(cmds, deadline, &replies);
  // Replies are counted even when the pipeline reports an error, so deletions that did happen are
  // included. The type test skips replies that aren't counts.
  for (const redis::Reply& r : replies) {
    if (r.type == redis::Reply::Type::kInteger) *deleted += r.integer;
  }
  return err;
}

}  // namespace

// Scans and deletes on the one node or on every master. On a cluster the count is set even when
// the call fails, since some masters may have deleted their keys already.
base::Error RedisV9::DeleteScanMatch(const base::Context& ctx, const std::string& pattern,
                                     int64_t* deleted) {
  *deleted = 0;
  if (base::Error err = ctx.Err()) return err;
  const redis::Deadline deadline = DeadlineOf(ctx);
  if (redis::Client* single = AsSingle(client_)) {
    int64_t n = 0;
    if (base::Error err = DeleteMatching(*single, deadline, pattern, false, &n))
      return MapClosed(err);
    *deleted = n;
    return base::Error();
  }
  redis::ClusterClient* cluster = AsCluster(client_);
  if (cluster == nullptr) return temperr::InvalidRedisClient;
  FanOut fan;
  int64_t total = 0;
  base::Error overall = cluster->ForEachMaster(deadline, [&](redis::Client& node) {
    int64_t n = 0;
    base::Error err = DeleteMatching(node, deadline, pattern, true, &n);
    std::lock_guard<std::mutex> lock(fan.mu);
    // Added before the error is looked at, so a master that failed partway still contributes what
    // it deleted.
    total += n;
    fan.Record(err);
    return base::Error();
  });
  *deleted = total;
  return fan.Result(overall);
}

}  // namespace norq::temporal::internal::redisv9
