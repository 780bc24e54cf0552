// The cluster client: slot routing over the shared three-master cluster,
// and redirects, fan-out failures and FLUSHALL on clusters of the test's own.
#include <gtest/gtest.h>

#include <set>

#include "redis/cluster_client.h"
#include "redis/errors.h"
#include "redis/slot.h"
#include "temporal/internal/redisv9/redis_v9.h"
#include "temporal/temperr/errors.h"
#include "testing_private_cluster.h"
#include "testing_services.h"

namespace norq::redis {
namespace {

using testing::PrivateCluster;

ClusterOptions For(std::vector<std::string> addrs) {
  ClusterOptions o;
  o.addrs = std::move(addrs);
  return o;
}

Reply MustDo(UniversalClient& c, const Command& cmd) {
  Reply r;
  base::Error err = c.Do(cmd, kNoDeadline, &r);
  EXPECT_FALSE(err) << err.Message();
  return r;
}

TEST(Cluster, KeysOnEverySlotRangeAndPipelines) {
  NORQ_REQUIRE_SERVICE(seed, "NORQ_TEST_REDIS_CLUSTER_ADDRS");
  // One seed is enough: the rest of the cluster is discovered.
  ClusterClient c(For({seed.substr(0, seed.find(','))}));
  std::vector<std::shared_ptr<Client>> masters;
  ASSERT_FALSE(c.Masters(kNoDeadline, &masters));
  EXPECT_EQ(masters.size(), 3u);

  std::vector<Command> sets, gets;
  std::set<int> slots;
  for (int i = 0; i < 30; ++i) {
    const std::string key = "h5:cluster:" + std::to_string(i);
    slots.insert(KeySlot(key));
    sets.push_back({"SET", key, std::to_string(i)});
    gets.push_back({"GET", key});
  }
  std::vector<Reply> replies;
  ASSERT_FALSE(c.Pipeline(sets, kNoDeadline, &replies));
  ASSERT_FALSE(c.Pipeline(gets, kNoDeadline, &replies));
  ASSERT_EQ(replies.size(), 30u);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(replies[i], Reply::Bulk(std::to_string(i)));

  // Every master holds some of them.
  for (auto& m : masters) {
    Reply r;
    ASSERT_FALSE(m->Do({"SCAN", "0", "MATCH", "h5:cluster:*", "COUNT", "1000"}, kNoDeadline, &r));
    EXPECT_FALSE(r.elements[1].elements.empty()) << m->Addr();
  }
  // A transaction on one slot goes to its master.
  ASSERT_FALSE(c.TxPipeline({{"INCR", "{h5}:a"}, {"INCR", "{h5}:b"}}, kNoDeadline, &replies));
  for (const Command& g : gets) MustDo(c, {"DEL", g[1]});
  MustDo(c, {"DEL", "{h5}:a", "{h5}:b"});
}

TEST(Cluster, FollowsAskAndMovedWhileASlotMigrates) {
  PrivateCluster pc(2);
  ASSERT_TRUE(pc.Ok());
  ClusterClient c(For(pc.Addrs()));
  const std::string key = "foo";  // slot 12182: on the second node
  const int slot = KeySlot(key);
  ASSERT_GE(slot, kClusterSlots / 2);
  MustDo(c, {"SET", key, "v"});

  Options o;
  o.addr = pc.Node(0).Addr();
  Client a(o);
  o.addr = pc.Node(1).Addr();
  Client b(o);
  const std::string id_a = pc.Id(0), id_b = pc.Id(1);
  const std::string s = std::to_string(slot);
  MustDo(a, {"CLUSTER", "SETSLOT", s, "IMPORTING", id_b});
  MustDo(b, {"CLUSTER", "SETSLOT", s, "MIGRATING", id_a});
  // A new key of the migrating slot: the old owner answers ASK, and the
  // client asks the new owner.
  MustDo(c, {"SET", "{foo}new", "n"});
  Reply r;
  std::vector<Reply> rs;
  ASSERT_FALSE(a.Pipeline({{"ASKING"}, {"GET", "{foo}new"}}, kNoDeadline, &rs));
  EXPECT_EQ(rs[1], Reply::Bulk("n"));

  MustDo(b,
         {"MIGRATE", "127.0.0.1", std::to_string(pc.Node(0).Port()), "", "0", "5000", "KEYS", key});
  MustDo(a, {"CLUSTER", "SETSLOT", s, "NODE", id_a});
  MustDo(b, {"CLUSTER", "SETSLOT", s, "NODE", id_a});
  // The client still thinks the slot lives on b: b answers MOVED.
  EXPECT_EQ(MustDo(c, {"GET", key}), Reply::Bulk("v"));
  EXPECT_EQ(MustDo(c, {"GET", "{foo}new"}), Reply::Bulk("n"));
  base::Error moved = b.Do({"GET", key}, kNoDeadline, &r);
  EXPECT_EQ(moved.Message().rfind("MOVED", 0), 0u) << moved.Message();
}

TEST(Cluster, FanOutAndItsFailures) {
  PrivateCluster pc(3);
  ASSERT_TRUE(pc.Ok());
  using namespace temporal::internal::redisv9;
  namespace temperr = temporal::temperr;
  auto ro = std::make_shared<temporal::model::RedisOptions>();
  ro->Addrs = pc.Addrs();
  ro->EnableCluster = true;
  ro->Timeout = 1;
  std::shared_ptr<RedisV9> db;
  ASSERT_FALSE(NewRedisV9WithOpts({temporal::model::WithRedisConfig(ro)}, &db));
  const base::Context bg = base::Background();
  for (int i = 0; i < 40; ++i) ASSERT_FALSE(db->Set(bg, "k" + std::to_string(i), "v", {}));
  std::vector<std::string> keys;
  ASSERT_FALSE(db->Keys(bg, "k*", &keys));
  EXPECT_EQ(keys.size(), 40u);

  ASSERT_FALSE(db->FlushAll(bg));
  ASSERT_FALSE(db->Keys(bg, "*", &keys));
  EXPECT_TRUE(keys.empty());

  for (int i = 0; i < 40; ++i) ASSERT_FALSE(db->Set(bg, "k" + std::to_string(i), "v", {}));
  pc.Node(2).Stop();
  // One master down: its error, and none of the other masters' keys.
  keys = {"stale"};
  base::Error err = db->Keys(bg, "k*", &keys);
  ASSERT_TRUE(err);
  EXPECT_TRUE(IsNetError(err)) << err.Message();
  EXPECT_TRUE(keys.empty());
  int64_t n = -1;
  err = db->DeleteScanMatch(bg, "k*", &n);
  ASSERT_TRUE(err);
  EXPECT_GT(n, 0);  // the total so far comes with the error
  EXPECT_LT(n, 40);
  EXPECT_TRUE(db->FlushAll(bg));
  db->Disconnect(bg);
}

}  // namespace
}  // namespace norq::redis
