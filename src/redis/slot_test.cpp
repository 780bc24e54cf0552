#include "redis/slot.h"

#include <gtest/gtest.h>

namespace norq::redis {
namespace {

TEST(Crc16, XmodemCheckValue) { EXPECT_EQ(Crc16("123456789"), 0x31C3); }

TEST(KeySlot, Table) {
  struct Case {
    std::string key;
    int slot;
  };
  // Slots as a cluster's CLUSTER KEYSLOT reports them.
  const std::vector<Case> cases = {
      {"foo", 12182},
      {"bar", 5061},
      {"", 0},
      {"{user1000}.following", KeySlot("user1000")},
      {"a{}b", Crc16("a{}b") % kClusterSlots},  // empty tag: whole key
      {"a{b", Crc16("a{b") % kClusterSlots},    // no closing brace
      {"{a}{b}", KeySlot("a")},                 // first tag only
      {"x{{y}z", KeySlot("{y")},                // tag runs to the first "}"
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeySlot(c.key), c.slot) << c.key;
  }
}

TEST(CommandSlot, Table) {
  struct Case {
    Command cmd;
    int slot;
  };
  const std::vector<Case> cases = {
      {{"GET", "foo"}, 12182},
      {{"set", "foo", "1"}, 12182},
      {{"PING"}, -1},
      {{"publish", "foo", "m"}, -1},
      {{"SCAN", "0"}, -1},
      {{"EVAL", "return 1", "1", "foo"}, 12182},
      {{"EVAL", "return 1", "0"}, -1},
      {{}, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommandSlot(c.cmd), c.slot) << (c.cmd.empty() ? "" : c.cmd[0]);
  }
}

}  // namespace
}  // namespace norq::redis
