// Subscriptions survive the server dropping their connection, and a path
// that goes silent without closing: the broken connection's error is
// reported once, then the subscription dials again and subscribes to the
// same channels.
#include "redis/pubsub.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "redis/client.h"
#include "redis/errors.h"
#include "testing_black_hole_proxy.h"
#include "testing_services.h"

namespace norq::redis {
namespace {

using test_support::BlackHoleProxy;
using testing::PrivateRedis;

std::chrono::nanoseconds Of(base::Duration d) { return d.Chrono(); }

double Since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

PubSubMessage MustReceive(PubSub& sub) {
  PubSubMessage m;
  base::Error err = sub.Receive(Clock::now() + std::chrono::seconds(5), &m);
  EXPECT_FALSE(err) << err.Message();
  return m;
}

void Publish(Client& c, const std::string& channel, const std::string& msg) {
  Reply r;
  ASSERT_FALSE(c.Do({"PUBLISH", channel, msg}, kNoDeadline, &r));
}

TEST(PubSub, ResubscribesAfterTheServerDropsTheConnection) {
  PrivateRedis server;
  ASSERT_TRUE(server.Ok());
  Options o;
  o.addr = server.Addr();
  Client c(o);
  auto sub = c.Subscribe({"a", "b"});
  EXPECT_EQ(MustReceive(*sub).channel, "a");
  EXPECT_EQ(MustReceive(*sub).channel, "b");
  Publish(c, "b", "one");
  PubSubMessage m = MustReceive(*sub);
  EXPECT_EQ(m.kind, PubSubMessage::Kind::kMessage);
  EXPECT_EQ(m.payload, "one");

  Reply r;
  ASSERT_FALSE(c.Do({"CLIENT", "KILL", "TYPE", "pubsub"}, kNoDeadline, &r));
  base::Error err = sub->Receive(Clock::now() + std::chrono::seconds(5), &m);
  ASSERT_TRUE(err);
  EXPECT_TRUE(IsNetError(err)) << err.Message();
  // The next Receive dials again and confirms both channels anew.
  m = MustReceive(*sub);
  EXPECT_EQ(m.kind, PubSubMessage::Kind::kSubscription);
  EXPECT_EQ(m.type, "subscribe");
  EXPECT_EQ(m.channel, "a");
  EXPECT_EQ(MustReceive(*sub).channel, "b");
  Publish(c, "a", "two");
  EXPECT_EQ(MustReceive(*sub).payload, "two");

  // A restart of the server is survived the same way.
  ASSERT_TRUE(server.Restart());
  EXPECT_TRUE(sub->Receive(Clock::now() + std::chrono::seconds(5), &m));
  EXPECT_EQ(MustReceive(*sub).channel, "a");
  EXPECT_EQ(MustReceive(*sub).channel, "b");
  Publish(c, "b", "three");
  EXPECT_EQ(MustReceive(*sub).payload, "three");
}

TEST(PubSub, ServerDownAtSubscribeIsReportedByReceive) {
  Options o;
  o.addr = "127.0.0.1:" + std::to_string(testing::FreePort());
  o.max_retries = 0;
  Client c(o);
  auto sub = c.Subscribe({"a"});
  PubSubMessage m;
  base::Error err = sub->Receive(Clock::now() + std::chrono::seconds(1), &m);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("connection refused"), std::string::npos) << err.Message();
}

TEST(PubSub, CloseWakesABlockedReceive) {
  NORQ_REQUIRE_SERVICE(addr, "NORQ_TEST_REDIS_ADDR");
  Options o;
  o.addr = addr;
  Client c(o);
  auto sub = c.Subscribe({"h5:pubsub:quiet"});
  EXPECT_EQ(MustReceive(*sub).kind, PubSubMessage::Kind::kSubscription);
  base::Error got;
  std::thread receiver([&] {
    PubSubMessage m;
    got = sub->Receive(kNoDeadline, &m);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_FALSE(sub->Close());
  receiver.join();
  EXPECT_EQ(got, ErrClosed);
}

TEST(PubSub, AQuietSubscriptionIsPingedAndKept) {
  PrivateRedis server;
  ASSERT_TRUE(server.Ok());
  Options o;
  o.addr = server.Addr();
  Client c(o);
  auto sub = c.Subscribe({"quiet"});
  ASSERT_EQ(MustReceive(*sub).kind, PubSubMessage::Kind::kSubscription);

  // Longer than the idle interval: the PING goes out and its answer is
  // kept from the caller, who sees only the end of the own deadline.
  PubSubMessage m;
  base::Error err =
      sub->Receive(Clock::now() + Of(kIdlePingInterval) + std::chrono::seconds(3), &m);
  ASSERT_TRUE(err);
  EXPECT_TRUE(IsTimeout(err)) << err.Message();

  // The server answered a PING on the subscribed connection, this one only.
  Reply clients;
  ASSERT_FALSE(c.Do({"CLIENT", "LIST", "TYPE", "pubsub"}, kNoDeadline, &clients));
  EXPECT_NE(clients.str.find("cmd=ping"), std::string::npos) << clients.str;
  EXPECT_EQ(clients.str.find('\n'), clients.str.size() - 1) << clients.str;

  // The same connection carries on: a message, no new confirmation.
  Publish(c, "quiet", "after");
  m = MustReceive(*sub);
  EXPECT_EQ(m.kind, PubSubMessage::Kind::kMessage);
  EXPECT_EQ(m.payload, "after");
}

TEST(PubSub, AnAnswerWaitingWhileTheCallerWasBusyKeepsTheSubscription) {
  PrivateRedis server;
  ASSERT_TRUE(server.Ok());
  Options o;
  o.addr = server.Addr();
  Client c(o);
  auto sub = c.Subscribe({"busy"});
  ASSERT_EQ(MustReceive(*sub).kind, PubSubMessage::Kind::kSubscription);
  const Clock::time_point heard = Clock::now();

  // The server holds every command for a while, the PING included, so the
  // caller's deadline ends the wait with the PING still unanswered.
  Reply r;
  ASSERT_FALSE(c.Do({"CLIENT", "PAUSE", "7000", "ALL"}, kNoDeadline, &r));
  PubSubMessage m;
  base::Error err =
      sub->Receive(heard + Of(kIdlePingInterval) + std::chrono::milliseconds(1500), &m);
  ASSERT_TRUE(IsTimeout(err)) << err.Message();

  // The caller is busy past the answer's time-out; the answer came in
  // meanwhile and is read before the silence is judged.
  std::this_thread::sleep_until(heard + Of(kIdlePingInterval + kPongTimeout) +
                                std::chrono::seconds(2));
  err = sub->Receive(Clock::now() + std::chrono::seconds(1), &m);
  ASSERT_TRUE(err);
  EXPECT_TRUE(IsTimeout(err)) << err.Message();
  Publish(c, "busy", "still here");
  m = MustReceive(*sub);
  EXPECT_EQ(m.kind, PubSubMessage::Kind::kMessage);
  EXPECT_EQ(m.payload, "still here");
}

TEST(PubSub, ASilentPathIsBrokenWithinThePingTimes) {
  NORQ_REQUIRE_SERVICE(addr, "NORQ_TEST_REDIS_ADDR");
  BlackHoleProxy proxy(static_cast<uint16_t>(std::stoi(addr.substr(addr.rfind(':') + 1))));
  ASSERT_NE(proxy.Port(), 0);
  Options via;
  via.addr = "127.0.0.1:" + std::to_string(proxy.Port());
  Client through_proxy(via);
  Options o;
  o.addr = addr;
  Client direct(o);
  const std::string channel = "h5:pubsub:silent:" + std::to_string(::getpid());

  auto sub = through_proxy.Subscribe({channel});
  ASSERT_EQ(MustReceive(*sub).kind, PubSubMessage::Kind::kSubscription);
  Publish(direct, channel, "before");
  EXPECT_EQ(MustReceive(*sub).payload, "before");

  // Nothing is closed: the proxy just stops moving bytes, as a NAT gateway
  // that forgot the connection does.
  proxy.SetBlackHole(true);
  const Clock::time_point silent = Clock::now();
  PubSubMessage m;
  base::Error err = sub->Receive(Clock::now() + std::chrono::seconds(60), &m);
  const double waited = Since(silent);
  ASSERT_TRUE(err);
  EXPECT_TRUE(IsNetError(err)) << err.Message();
  EXPECT_FALSE(IsTimeout(err)) << err.Message();
  EXPECT_NE(err.Message().find("no answer to PING within 5s"), std::string::npos) << err.Message();
  const double bound = (kIdlePingInterval + kPongTimeout).Seconds();
  EXPECT_GE(waited, kPongTimeout.Seconds());
  // Generous over the bound, for a loaded machine.
  EXPECT_LT(waited, bound + 10) << waited;

  // Once the path carries bytes again, the next Receive dials anew.
  proxy.SetBlackHole(false);
  m = MustReceive(*sub);
  EXPECT_EQ(m.kind, PubSubMessage::Kind::kSubscription);
  EXPECT_EQ(m.channel, channel);
  Publish(direct, channel, "after");
  EXPECT_EQ(MustReceive(*sub).payload, "after");
}

}  // namespace
}  // namespace norq::redis
