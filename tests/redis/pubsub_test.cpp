// Subscriptions survive the server dropping their connection: the broken
// connection's error is reported once, then the subscription dials again
// and subscribes to the same channels.
#include "redis/pubsub.h"

#include <gtest/gtest.h>

#include "redis/client.h"
#include "redis/errors.h"
#include "services.h"

namespace norq::redis {
namespace {

using testing::PrivateRedis;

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

}  // namespace
}  // namespace norq::redis
