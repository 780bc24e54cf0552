// StartPubSubHandler on every kind of deployment.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

#include "redis/cluster_client.h"
#include "testing_manager_fixture.h"

namespace norq::internal::storage::temporal::testing {
namespace {

using PubSub = OnEveryDeployment;

// Subscribers of channel over every node (a cluster counts them per node).
int64_t Subscribers(StorageManager& m, const std::string& channel) {
  std::shared_ptr<redis::UniversalClient> client;
  // A count of -1 means that no answer could be had. The waits below treat it as "not yet": it is
  // neither at least 1 nor equal to 0.
  if (!m.Conn() || !m.Conn()->As(std::any(&client))) return -1;
  redis::Command cmd = {"PUBSUB", "NUMSUB", channel};
  auto count = [&](redis::UniversalClient& c) {
    redis::Reply r;
    // PUBSUB NUMSUB answers with name and count for each channel asked about, so one channel gives
    // exactly two elements, the count second.
    if (c.Do(cmd, redis::kNoDeadline, &r) || r.elements.size() != 2) return int64_t{-1};
    return r.elements[1].integer;
  };
  auto* cluster = dynamic_cast<redis::ClusterClient*>(client.get());
  if (cluster == nullptr) return count(*client);
  std::mutex mu;
  int64_t total = 0;
  cluster->ForEachMaster(redis::kNoDeadline, [&](redis::Client& node) {
    int64_t n = count(node);
    // The lock keeps the sum right should the callback run for several nodes at the same time.
    std::lock_guard<std::mutex> lock(mu);
    total += n;
    return base::Error();
  });
  return total;
}

TEST_P(PubSub, DeliversMessagesInOrderUntilTheContextEnds) {
  LogCapture logs;
  auto m = Manager("vorl-kesp-cachev5-");
  std::string channel = Unique("vorl.cluster.notifications");

  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> got;
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // The handler call blocks until its context ends, so it gets a thread of its own. ctx is copied
  // by an init-capture because C++17 lambdas cannot capture a structured binding directly.
  auto done = std::async(std::launch::async, [&, ctx = ctx] {
    return m->StartPubSubHandler(ctx, channel, [&](const norq::temporal::model::Message& msg) {
      std::string payload;
      EXPECT_FALSE(msg.Payload(&payload));
      std::lock_guard<std::mutex> lock(mu);
      got.push_back(payload);
      cv.notify_all();
    });
  });
  // The channel is used as given: publishing to it unprefixed reaches the
  // subscriber.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Redis does not keep published messages for later subscribers, so publishing before the
  // subscription is up would lose them. The same deadline also bounds the wait for delivery below.
  while (Subscribers(*m, channel) < 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (const char* p : {"one", "two", "three"}) Raw(*m, {"PUBLISH", channel, p});
  {
    std::unique_lock<std::mutex> lock(mu);
    // The predicate is checked before the first sleep, so messages that came in before this point
    // count too. The lock is held again on return, which makes reading got valid.
    ASSERT_TRUE(cv.wait_until(lock, deadline, [&] { return got.size() == 3; }));
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three"}));
  }
  // Nothing else ends the subscription, so this must come before the wait on done.
  cancel();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  done.get();
  EXPECT_TRUE(logs.Contains("Subscription started: " + channel));
}

TEST_P(PubSub, AlreadyEndedContextSubscribesAndClosesAtOnce) {
  auto m = Manager("");
  std::string channel = Unique("vorl.cluster.keyspace.ops");
  auto [ctx, cancel] = base::WithCancel(base::Background());
  cancel();
  bool called = false;
  // This runs on the test's own thread: the call has to return by itself, without error, although
  // nobody cancels it later.
  EXPECT_FALSE(m->StartPubSubHandler(
      ctx, channel, [&](const norq::temporal::model::Message&) { called = true; }));
  EXPECT_FALSE(called);
  // Closing ends the connection without an UNSUBSCRIBE; the server counts
  // the subscriber until it has read the close.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (Subscribers(*m, channel) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A fresh count, so that running out of time above fails here, as does a count that could not be
  // had.
  EXPECT_EQ(Subscribers(*m, channel), 0);
}

INSTANTIATE_TEST_SUITE_P(Deployments, PubSub,
                         ::testing::Values(Deployment::kSingle, Deployment::kCluster,
                                           Deployment::kSentinel),
                         [](const auto& info) { return DeploymentName(info.param); });

TEST(PubSubWithoutConnection, FailsWithoutConnecting) {
  // Connect is not called on this manager, so the handler has no connection to use and must report
  // that rather than dial the address.
  auto m = MakeManager("", SingleNode("127.0.0.1:1"), std::make_shared<ConnectorSlots>());
  base::Error err =
      m->StartPubSubHandler(base::Background(), "c", [](const norq::temporal::model::Message&) {});
  EXPECT_EQ(err.Message(), "Redis connection failed");
  EXPECT_EQ(m->Conn(), nullptr);
}

}  // namespace
}  // namespace norq::internal::storage::temporal::testing
