/*
 * Checks how pushed replies look through the adapter. Each raw reply is first converted by
 * ToPubSubMessage, so the table covers the conversion and the accessors together.
 */
#include "temporal/internal/redisv9/message_adapter.h"

#include <gtest/gtest.h>

#include "temporal/temperr/errors.h"

namespace norq::temporal::internal::redisv9 {
namespace {

using redis::Reply;

TEST(messageAdapter, Table) {
  struct Case {
    const char* name;
    Reply pushed;
    std::string type;
    // This field alone selects the branch below, so a row of a known kind needs a non-empty
    // channel.
    std::string channel;  // empty: UnknownMessageType
    std::string payload;  // empty: UnknownMessageType
  };
  const std::vector<Case> cases = {
      {"confirmation",
       Reply::Array({Reply::Bulk("subscribe"), Reply::Bulk("news"), Reply::Integer(1)}),
       "subscription", "news", "subscribe"},
      {"message", Reply::Array({Reply::Bulk("message"), Reply::Bulk("news"), Reply::Bulk("hi")}),
       "message", "news", "hi"},
      {"pong", Reply::Array({Reply::Bulk("pong"), Reply::Bulk("")}), "unknown message type", "",
       ""},
      {"something else", Reply::Integer(3), "unknown message type", "", ""},
  };
  for (const Case& c : cases) {
    messageAdapter m(redis::ToPubSubMessage(c.pushed));
    EXPECT_EQ(m.Type(), c.type) << c.name;
    std::string channel, payload;
    base::Error cerr = m.Channel(&channel);
    base::Error perr = m.Payload(&payload);
    // Both accessors must reject an unknown kind; the row's empty payload is not compared.
    if (c.channel.empty()) {
      EXPECT_EQ(cerr, temperr::UnknownMessageType) << c.name;
      EXPECT_EQ(perr, temperr::UnknownMessageType) << c.name;
    } else {
      // The errors are checked before the values, as the outputs are filled only on success.
      EXPECT_FALSE(cerr) << c.name;
      EXPECT_FALSE(perr) << c.name;
      EXPECT_EQ(channel, c.channel) << c.name;
      EXPECT_EQ(payload, c.payload) << c.name;
    }
  }
}

}  // namespace
}  // namespace norq::temporal::internal::redisv9
