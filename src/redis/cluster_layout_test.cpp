/*
 * Checks the slot layout parser against replies built by hand: the mapping and master order, gaps
 * in the coverage, and malformed input. The range helper adds a replica to each entry, so a parser
 * that took replicas for masters would fail the expected master list.
 */
#include "redis/cluster_layout.h"

#include <gtest/gtest.h>

namespace norq::redis {
namespace {

Reply Node(std::string host, int64_t port) {
  return Reply::Array({Reply::Bulk(std::move(host)), Reply::Integer(port), Reply::Bulk("id")});
}

Reply Range(int64_t lo, int64_t hi, Reply master) {
  return Reply::Array({Reply::Integer(lo), Reply::Integer(hi), std::move(master),
                       Node("10.0.0.9", 7000)});  // a replica, never a master
}

// The first and third ranges name the same master, so three ranges must yield two addresses. Slot
// -1 checks that an out-of-range lookup gives an empty address.
TEST(ClusterLayout, MapsSlotsToMasters) {
  Reply r =
      Reply::Array({Range(0, 5460, Node("10.0.0.1", 7000)), Range(5461, 10922, Node("", 7001)),
                    Range(10923, 16383, Node("10.0.0.1", 7000))});
  ClusterLayout l;
  ASSERT_FALSE(ClusterLayout::FromSlotsReply(r, "seed.local:7005", &l));
  EXPECT_EQ(l.Masters(), (std::vector<std::string>{"10.0.0.1:7000", "seed.local:7001"}));
  EXPECT_EQ(l.MasterOf(0), "10.0.0.1:7000");
  EXPECT_EQ(l.MasterOf(5461), "seed.local:7001");  // empty host: the answering node's
  EXPECT_EQ(l.MasterOf(16383), "10.0.0.1:7000");
  EXPECT_EQ(l.MasterOf(-1), "");
}

TEST(ClusterLayout, UncoveredSlotHasNoMaster) {
  ClusterLayout l;
  ASSERT_FALSE(
      ClusterLayout::FromSlotsReply(Reply::Array({Range(0, 10, Node("h", 1))}), "h:1", &l));
  EXPECT_EQ(l.MasterOf(11), "");
}

TEST(ClusterLayout, RejectsMalformedReplies) {
  // In order: not an array, a range without a master, bounds reversed, an end one past the last
  // slot 16383, and a master that is not an array.
  const std::vector<Reply> bad = {
      Reply::Bulk("x"),
      Reply::Array({Reply::Array({Reply::Integer(0), Reply::Integer(1)})}),
      Reply::Array({Range(10, 5, Node("h", 1))}),
      Reply::Array({Range(0, 16384, Node("h", 1))}),
      Reply::Array({Reply::Array({Reply::Integer(0), Reply::Integer(1), Reply::Bulk("h")})}),
  };
  for (const Reply& r : bad) {
    ClusterLayout l;
    EXPECT_TRUE(ClusterLayout::FromSlotsReply(r, "h:1", &l));
  }
}

}  // namespace
}  // namespace norq::redis
