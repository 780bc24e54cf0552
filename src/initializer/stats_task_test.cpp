/*
 * Runs single statistics passes by hand, without the task's thread or pause, and compares the
 * logged lines with the expected JSON. The fixture sends the process-wide logger's lines to a
 * vector and restores the logger after each test, while each test gets a new server and listener.
 */
#include "initializer/stats_task.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logger/logger.h"

namespace norq::initializer {
namespace {

// Captures the shared logger's lines at debug level for one test.
class StatsPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.SetOutput([this](std::string_view line) { lines_.emplace_back(line); });
    log_.SetTerminal(false);
    // The statistics line is a debug line and would not be captured at info level.
    log_.SetLevel(logger::Level::kDebug);
  }
  void TearDown() override {
    // The output callback captures this, so it must be removed before the fixture is destroyed.
    log_.SetOutput(nullptr);
    log_.SetLevel(logger::Level::kInfo);
  }

  logger::Logger& log_ = logger::GetLogger();
  std::vector<std::string> lines_;
  quobe::server::Server server_;
  quobe::transport::CustomListener listener_;
};

TEST_F(StatsPassTest, QuietSecondLogsZerosAndAnEmptyObject) {
  LogStatsPass(server_, listener_, 0);
  // With no refused connection the pass adds no warning, which leaves the statistics line alone.
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_NE(lines_[0].find(
                R"(level=debug msg="RPC Stats:{\"RPCCalls\":0,\"RPCTime\":0,\"BytesWritten\":0,)"
                R"(\"BytesRead\":0,\"ReadCalls\":0,\"ReadErrors\":0,\"WriteCalls\":0,)"
                R"(\"WriteErrors\":0,\"DialCalls\":0,\"DialErrors\":0,\"AcceptCalls\":0,)"
                R"(\"AcceptErrors\":0,\"FuncCallStats\":{}}")"),
            std::string::npos)
      << lines_[0];
}

TEST_F(StatsPassTest, CountersAreLoggedSortedAndThenReset) {
  server_.Stats.RPCCalls.fetch_add(3);
  server_.Stats.AcceptErrors.fetch_add(1);
  // .Ping comes first and is counted twice, so finding .Login ahead of it in the output shows
  // sorting by name, not by first use or by count.
  server_.Stats.IncFuncCall(".Ping");
  server_.Stats.IncFuncCall(".Login");
  server_.Stats.IncFuncCall(".Ping");
  LogStatsPass(server_, listener_, 0);
  // Nothing is counted between the passes, so zeros in the second line show that the first pass
  // reset the counters.
  LogStatsPass(server_, listener_, 0);
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_NE(lines_[0].find(R"(RPCCalls\":3,)"), std::string::npos) << lines_[0];
  EXPECT_NE(lines_[0].find(R"(\"AcceptErrors\":1,)"), std::string::npos) << lines_[0];
  EXPECT_NE(lines_[0].find(R"(\"FuncCallStats\":{\".Login\":1,\".Ping\":2}})"), std::string::npos)
      << lines_[0];
  EXPECT_NE(lines_[1].find(R"(RPCCalls\":0,)"), std::string::npos) << lines_[1];
  EXPECT_NE(lines_[1].find(R"(\"FuncCallStats\":{}})"), std::string::npos) << lines_[1];
}

}  // namespace
}  // namespace norq::initializer
