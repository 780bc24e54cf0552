/*
 * Checks that the level and fields of an entry leave no trace and that text already in the output
 * string is replaced, not appended to.
 */
#include "gateway/log/raw_formatter.h"

#include <gtest/gtest.h>

#include "gateway/log/testing_capture_test.h"

namespace norq::gateway::log {
namespace {

TEST(RawFormatterTest, MessageOnly) {
  const logger::Fields fields = {{"k", "v"}};
  const logger::Record entry{testing::FixedTime(), logger::Level::kError, "abc", fields};
  std::string out = "stale";
  EXPECT_FALSE(RawFormatter().Format(entry, &out));
  EXPECT_EQ(out, "abc");
}

}  // namespace
}  // namespace norq::gateway::log
