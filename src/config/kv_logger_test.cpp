/*
 * Feeds the adapter one report per level and checks the text that a local logger hands to a
 * capturing output function.
 */
#include "config/kv_logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norq::config {
namespace {

TEST(KvLogger, WritesEachReportAtItsLevelWithItsFields) {
  logger::Logger log;
  log.SetTerminal(false);
  // The threshold has to admit debug lines, or the first report would not be among the three
  // counted below.
  log.SetLevel(logger::Level::kDebug);
  std::vector<std::string> lines;
  log.SetOutput([&](std::string_view line) { lines.emplace_back(line); });
  kvLogger adapter(log);

  adapter.Debug("store built", {{"store", "envs"}});
  adapter.Warn("store skipped", {{"store", "aws"}, {"error", "not available"}});
  adapter.Error("close failed", {});

  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(R"(level=debug msg="store built" store=envs)"), std::string::npos);
  // Fields are expected in key order, error before store, though the call names store first; the
  // value with a space is quoted.
  EXPECT_NE(lines[1].find(R"(level=warning msg="store skipped" error="not available" store=aws)"),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find(R"(level=error msg="close failed")"), std::string::npos);
}

}  // namespace
}  // namespace norq::config
