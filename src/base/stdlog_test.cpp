/*
 * Tests the logger with a fixed clock and an output that collects lines in a vector, so whole
 * lines can be compared exactly. The fixture pins the time zone, because prefixes are in local
 * time.
 */
#include "base/stdlog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace norq::base {
namespace {

class StdLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    // localtime_r need not reread TZ by itself, so each change to the variable is followed by
    // tzset.
    tzset();
    // Copies the line, since the view points into a string local to Print. The vector needs no
    // lock of its own because the logger calls the output under its mutex.
    log_.SetOutput([this](std::string_view line) { lines_.emplace_back(line); });
    // 2009-11-10 23:00:00 UTC, Go's playground time.
    log_.SetClock([] { return std::chrono::system_clock::from_time_t(1257894000); });
  }

  StdLogger log_;
  std::vector<std::string> lines_;
};

TEST_F(StdLogTest, LinesCarryDateTimeAndOneNewline) {
  struct Case {
    std::string message;
    std::string want;
  };
  // A newline is added only if the last character is not one: the empty message gains one, while a
  // message ending in two keeps both.
  const std::vector<Case> cases = {
      {"quobe.Server: error", "2009/11/10 23:00:00 quobe.Server: error\n"},
      {"already ends\n", "2009/11/10 23:00:00 already ends\n"},
      {"", "2009/11/10 23:00:00 \n"},
      {"blank line kept\n\n", "2009/11/10 23:00:00 blank line kept\n\n"},
      {"inner\nnewline", "2009/11/10 23:00:00 inner\nnewline\n"},
  };
  for (const auto& c : cases) {
    lines_.clear();
    log_.Print(c.message);
    ASSERT_EQ(lines_.size(), 1u) << c.message;
    EXPECT_EQ(lines_[0], c.want) << c.message;
  }
}

TEST_F(StdLogTest, PrintfUsesGoVerbs) {
  log_.Printf("quobe.Client: [%s]. Cannot dial: %v, attempt %d", "127.0.0.1:9091",
              New("connection refused"), 2);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0],
            "2009/11/10 23:00:00 quobe.Client: [127.0.0.1:9091]. Cannot dial: connection refused, "
            "attempt 2\n");
}

TEST_F(StdLogTest, PrefixUsesLocalTime) {
  setenv("TZ", "UTC-9", 1);  // POSIX sign: nine hours east of UTC
  tzset();
  // 23:00 UTC plus nine hours is 08:00 on the following day, so the date must change as well as
  // the hour.
  EXPECT_EQ(StdLogPrefix(std::chrono::system_clock::from_time_t(1257894000)),
            "2009/11/11 08:00:00 ");
  setenv("TZ", "UTC", 1);
  tzset();
}

TEST_F(StdLogTest, ConcurrentLinesNeverInterleave) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 200; ++i) log_.Printf("thread %d line %d", t, i);
    });
  }
  for (auto& th : threads) th.join();
  // 8 threads times 200 lines; reading without a lock is fine once all threads are joined.
  ASSERT_EQ(lines_.size(), 1600u);
  for (const auto& line : lines_) {
    // The first newline must also be the last character, which rules out two messages merged into
    // one line.
    ASSERT_EQ(line.find('\n'), line.size() - 1) << line;
    ASSERT_EQ(line.rfind("2009/11/10 23:00:00 thread ", 0), 0u) << line;
  }
}

TEST(StdLogDefaultTest, OneProcessWideLogger) { EXPECT_EQ(&StdLog(), &StdLog()); }

}  // namespace
}  // namespace norq::base
