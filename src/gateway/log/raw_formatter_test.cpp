#include "gateway/log/raw_formatter.h"

#include <gtest/gtest.h>

#include "gateway/log/test_support_test.h"

namespace norq::gateway::log {
namespace {

TEST(RawFormatterTest, MessageOnly) {
  const Entry entry(nullptr, {{"k", "v"}}, testing::FixedTime(), Level::kError, "abc");
  std::string out = "stale";
  EXPECT_FALSE(RawFormatter().Format(entry, &out));
  EXPECT_EQ(out, "abc");
}

}  // namespace
}  // namespace norq::gateway::log
