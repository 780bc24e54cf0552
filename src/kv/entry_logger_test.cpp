/*
 * Captures the lines a local Logger writes, to check the level, field order and filtering of
 * reports made through EntryLogger.
 */
#include "kv/entry_logger.h"

#include <gtest/gtest.h>

#include <vector>

#include "logger/logger.h"

namespace norq::kv {
namespace {

TEST(EntryLogger, WritesFieldsAtTheLevel) {
  logger::Logger log;
  std::vector<std::string> lines;
  log.SetOutput([&](std::string_view line) { lines.emplace_back(line); });
  log.SetTerminal(false);
  log.SetLevel(logger::Level::kInfo);
  EntryLogger kvlog(logger::Entry(&log, {{"prefix", "kv"}}));
  kvlog.Warn("Skipping optional store initialization", {{"store", "vault"}, {"error", "boom"}});
  kvlog.Debug("not shown at info", {});
  kvlog.Error("failed", {});
  // Debug lies below the info threshold, so only the warning and the error arrive.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("level=warning"), std::string::npos) << lines[0];
  // Fields are expected in name order, with the entry's own prefix between error and store.
  EXPECT_NE(lines[0].find(
                R"(msg="Skipping optional store initialization" error=boom prefix=kv store=vault)"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("level=error msg=failed prefix=kv"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace norq::kv
