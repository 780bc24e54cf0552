// The keyspace and notification listeners across a path that goes silent:
// with their Redis behind a proxy that stops moving bytes without closing
// anything (a NAT gateway or load balancer that forgot the connection),
// each listener notices within the subscription's ping times, logs it and
// subscribes again once the path carries bytes, and the events published
// afterwards reach the backlogs.
#include "storage/fanout/listeners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "config/snapshot.h"
#include "redis/pubsub.h"
#include "storage/fanout/notification_handler.h"
#include "storage/org_data_cache.h"
#include "storage/storage.h"
#include "testing_black_hole_proxy.h"
#include "testing_manager_fixture.h"

namespace norq::storage::fanout {
namespace {

using internal::storage::temporal::ConnectorSlots;
using internal::storage::temporal::StorageManager;
using internal::storage::temporal::testing::LogCapture;
using internal::storage::temporal::testing::MakeManager;
using internal::storage::temporal::testing::Raw;
using internal::storage::temporal::testing::SingleNode;
using redis::testing::PrivateRedis;
using test_support::BlackHoleProxy;
using Clock = std::chrono::steady_clock;

constexpr char kKeyspaceStarted[] = "Subscription started: vorl.cluster.keyspace.ops";
constexpr char kNotificationsStarted[] = "Subscription started: vorl.cluster.notifications";

bool WaitFor(std::chrono::seconds limit, const std::function<bool()>& done) {
  const Clock::time_point until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class ListenersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The listeners' managers share the process's connector, which the
    // first of them builds once, here towards this run's proxy.
    static bool ran = false;
    if (ran) GTEST_SKIP() << "the listeners already ran in this process";
    ran = true;
    ASSERT_TRUE(server_.Ok());
    proxy_ = std::make_unique<BlackHoleProxy>(static_cast<uint16_t>(server_.Port()));
    ASSERT_NE(proxy_->Port(), 0);
    // The listeners' own managers reach Redis through the proxy; the
    // backlogs are written and read directly.
    config::SetGlobal([this](config::KespConfig* c) {
      *c = config::KespConfig();
      c->Storage = SingleNode("127.0.0.1:" + std::to_string(proxy_->Port()));
    });
    InitializeCache();
    backlog_ =
        MakeManager("backlog-", SingleNode(server_.Addr()), std::make_shared<ConnectorSlots>());
    ASSERT_FALSE(backlog_->Connect());
    BackedCacheManager = backlog_;
  }
  void TearDown() override {
    // A listener reconnecting waits for Redis to answer before it looks at
    // the context again.
    if (proxy_) proxy_->SetBlackHole(false);
    cancel_();
    for (std::thread* t : {&keyspace_, &notifications_}) {
      if (t->joinable()) t->join();
    }
    SetReloadQueue(nullptr);
    BackedCacheManager.reset();
  }

  void StartListeners() {
    keyspace_ = std::thread([ctx = ctx_] { StartKeyspaceProcessor(ctx); });
    notifications_ = std::thread([ctx = ctx_] { StartPubSubLoop(ctx); });
  }
  size_t Count(const std::string& text) const { return logs_.Matching(text).size(); }
  void Publish(const std::string& channel, const std::string& body) {
    Raw(*backlog_, {"PUBLISH", channel, body});
  }
  // Publishes one event on each channel and waits for both backlogs.
  void EventsReachTheBacklogs(const std::string& key, const std::string& idp) {
    Publish("vorl.cluster.keyspace.ops",
            R"({"event":"key_event.update","data":{"Org":"o1","Key":")" + key + R"("}})");
    Publish("vorl.cluster.notifications",
            R"({"command":"ClientIdPChanged","payload":"{\"org_id\":\"o1\",\"client_idp_id\":\")" +
                idp + R"(\"}"})");
    auto has = [this](const std::string& set, const std::string& member) {
      std::vector<std::string> members = backlog_->GetUniquetSetMembers(set);
      return std::find(members.begin(), members.end(), member) != members.end();
    };
    EXPECT_TRUE(WaitFor(std::chrono::seconds(10), [&] { return has("o1", key); })) << key;
    EXPECT_TRUE(WaitFor(std::chrono::seconds(10), [&] {
      return has("aaa-idp-reload.o1.ungrouped", idp);
    })) << idp;
  }

  LogCapture logs_;
  PrivateRedis server_;
  std::unique_ptr<BlackHoleProxy> proxy_;
  std::shared_ptr<StorageManager> backlog_;
  std::pair<base::Context, base::CancelFunc> cancel_pair_ = base::WithCancel(base::Background());
  base::Context ctx_ = cancel_pair_.first;
  base::CancelFunc cancel_ = cancel_pair_.second;
  std::thread keyspace_, notifications_;
};

TEST_F(ListenersTest, ResubscribeAfterASilentPathAndDeliverLaterEvents) {
  StartListeners();
  ASSERT_TRUE(WaitFor(std::chrono::seconds(20), [&] {
    return Count(kKeyspaceStarted) == 1 && Count(kNotificationsStarted) == 1;
  }));

  // Quiet for longer than the ping interval: the subscriptions are pinged
  // and stay as they are.
  std::this_thread::sleep_for(redis::kIdlePingInterval.Chrono() + std::chrono::seconds(2));
  EventsReachTheBacklogs("k-before", "idp-before");
  EXPECT_EQ(Count("Error while receiving pubsub message:"), 0u);
  EXPECT_EQ(Count("Redis disconnected or error received"), 0u);
  EXPECT_EQ(Count(kKeyspaceStarted), 1u);

  proxy_->SetBlackHole(true);
  const Clock::time_point silent = Clock::now();
  // Generous over the ping interval and answer time-out, for a loaded
  // machine.
  const auto noticed_within = std::chrono::duration_cast<std::chrono::seconds>(
      (redis::kIdlePingInterval + redis::kPongTimeout).Chrono() + std::chrono::seconds(15));
  ASSERT_TRUE(WaitFor(noticed_within, [&] {
    return Count("Error connecting StartKeyspaceProcessor store") >= 1 &&
           Count("Error connecting StartPubSubLoop store") >= 1;
  }));
  EXPECT_GE(Clock::now() - silent, redis::kPongTimeout.Chrono());
  EXPECT_GE(Count("Error while receiving pubsub message:read tcp 127.0.0.1:" +
                  std::to_string(proxy_->Port()) + ": no answer to PING within 5s"),
            2u);
  EXPECT_GE(Count("Reconnecting to Redis for keyspace"), 1u);
  EXPECT_GE(Count("Reconnecting to Redis for pub/sub"), 1u);

  // The path carries bytes again: both listeners subscribe anew through it.
  proxy_->SetBlackHole(false);
  ASSERT_TRUE(WaitFor(std::chrono::seconds(60), [&] {
    return Count(kKeyspaceStarted) >= 2 && Count(kNotificationsStarted) >= 2;
  }));
  EventsReachTheBacklogs("k-after", "idp-after");
}

// Its own suite, so its own process: the listeners run once per process.
class ListenerOutagesTest : public ListenersTest {};

// Outage after outage, each subscription working for a while in between:
// every one of them is a fresh outage whose resubscription comes within
// seconds, not after a wait grown by all the outages before it.
TEST_F(ListenerOutagesTest, TenBreaksInARowEachResubscribeAtOnce) {
  // Every subscription here lives at least the ping interval before its
  // break is noticed.
  SetSubscriptionSettledAfterForTesting(base::kSecond * 2);
  StartListeners();
  ASSERT_TRUE(WaitFor(std::chrono::seconds(20), [&] {
    return Count(kKeyspaceStarted) == 1 && Count(kNotificationsStarted) == 1;
  }));
  const auto noticed_within = std::chrono::duration_cast<std::chrono::seconds>(
      (redis::kIdlePingInterval + redis::kPongTimeout).Chrono() + std::chrono::seconds(15));
  const std::string broke = "Error while receiving pubsub message:";
  for (size_t outage = 1; outage <= 10; ++outage) {
    const size_t breaks = Count(broke);
    proxy_->SetBlackHole(true);
    // Both subscriptions noticed.
    ASSERT_TRUE(WaitFor(noticed_within, [&] { return Count(broke) >= breaks + 2; }))
        << "outage " << outage;
    proxy_->SetBlackHole(false);
    // A reconnect tried while the path was still silent fails once, and
    // the first wait of a fresh back-off is at most 1.25 s.
    ASSERT_TRUE(WaitFor(std::chrono::seconds(20),
                        [&] {
                          return Count(kKeyspaceStarted) >= outage + 1 &&
                                 Count(kNotificationsStarted) >= outage + 1;
                        }))
        << "outage " << outage;
    EventsReachTheBacklogs("k-after-" + std::to_string(outage),
                           "idp-after-" + std::to_string(outage));
  }
  SetSubscriptionSettledAfterForTesting(kSubscriptionSettledAfter);
}

}  // namespace
}  // namespace norq::storage::fanout
