// A sentinel-managed master: discovery by name, and a failover while a
// client keeps working. The failover swaps the shared master and replica;
// both stay healthy, so other tests running at the same time are unharmed.
#include "redis/sentinel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "redis/errors.h"
#include "temporal/internal/redisv9/redis_v9.h"
#include "testing_services.h"

namespace norq::redis {
namespace {

std::string MasterAddr(const std::string& sentinel, const std::string& name) {
  Options o;
  o.addr = sentinel;
  Client c(o);
  Reply r;
  if (c.Do({"SENTINEL", "get-master-addr-by-name", name}, kNoDeadline, &r) ||
      r.elements.size() != 2) {
    return "";
  }
  return r.elements[0].str + ":" + r.elements[1].str;
}

TEST(Sentinel, UnknownMasterAndUnreachableSentinels) {
  NORQ_REQUIRE_SERVICE(sentinel, "NORQ_TEST_SENTINEL_ADDR");
  Options o;
  o.max_retries = 0;
  auto c = NewFailoverClient(o, {{sentinel}, "no-such-master", "", ""});
  Reply r;
  base::Error err = c->Do({"PING"}, kNoDeadline, &r);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("no master named no-such-master"), std::string::npos)
      << err.Message();

  auto down =
      NewFailoverClient(o, {{"127.0.0.1:" + std::to_string(testing::FreePort())}, "m", "", ""});
  err = down->Do({"PING"}, kNoDeadline, &r);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message().rfind(kSentinelsUnreachable, 0), 0u) << err.Message();
}

TEST(Sentinel, CallsSucceedOnTheNewMasterAfterFailover) {
  NORQ_REQUIRE_SERVICE(sentinel, "NORQ_TEST_SENTINEL_ADDR");
  NORQ_REQUIRE_SERVICE(name, "NORQ_TEST_SENTINEL_MASTER");
  using namespace temporal::internal::redisv9;
  auto ro = std::make_shared<temporal::model::RedisOptions>();
  ro->Addrs = {sentinel};
  ro->MasterName = name;
  ro->Timeout = 2;
  std::shared_ptr<RedisV9> db;
  ASSERT_FALSE(NewRedisV9WithOpts({temporal::model::WithRedisConfig(ro)}, &db));
  const base::Context bg = base::Background();
  ASSERT_FALSE(db->Set(bg, "h5:sentinel:k", "before", {}));

  const std::string old_master = MasterAddr(sentinel, name);
  ASSERT_FALSE(old_master.empty());

  // A worker keeps writing through the failover.
  std::atomic<bool> stop{false};
  std::atomic<int> ok_writes{0};
  std::thread worker([&] {
    while (!stop.load()) {
      if (!db->Set(bg, "h5:sentinel:w", "x", {})) ++ok_writes;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  Options so;
  so.addr = sentinel;
  Client sc(so);
  Reply r;
  base::Error err;
  // The replica may not be ready to take over yet; the sentinel says so.
  for (int i = 0; i < 100; ++i) {
    err = sc.Do({"SENTINEL", "FAILOVER", name}, kNoDeadline, &r);
    if (!err) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(err) << err.Message();
  std::string new_master;
  for (int i = 0; i < 200 && (new_master.empty() || new_master == old_master); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    new_master = MasterAddr(sentinel, name);
  }
  ASSERT_NE(new_master, old_master);

  // Calls succeed again, and land on the new master. The switch reaches the
  // client through the sentinel's event a moment after the sentinel
  // answers with the new address, so allow that moment.
  Options mo;
  mo.addr = new_master;
  Client direct(mo);
  base::Error set_err;
  bool landed = false;
  for (int i = 0; i < 100 && !landed; ++i) {
    const std::string value = "after-" + std::to_string(i);
    set_err = db->Set(bg, "h5:sentinel:k", value, {});
    if (!set_err && !direct.Do({"GET", "h5:sentinel:k"}, kNoDeadline, &r)) {
      landed = r == Reply::Bulk(value);
    }
    if (!landed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  stop.store(true);
  worker.join();
  ASSERT_FALSE(set_err) << set_err.Message();
  EXPECT_TRUE(landed);
  const int before = ok_writes.load();
  EXPECT_GT(before, 0);
  db->Disconnect(bg);
}

}  // namespace
}  // namespace norq::redis
