/*
 * Checks on a single thread how log lines are held and released. The fixture collects lines and
 * exit statuses in vectors and has a clock that the tests move by hand. Comparing what is out
 * before a release with what is out after it shows both the order of the lines and the times they
 * carry.
 */
#include "logger/held_lines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "logger/logger.h"

namespace norq::logger {
namespace {

// A logger whose clock reads the seconds it is set to, in UTC.
class HeldLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lines print local time, so the zone is fixed to make the expected texts hold on any machine.
    setenv("TZ", "UTC", 1);
    tzset();
    logger_.SetOutput([this](std::string_view line) { lines_.emplace_back(line); });
    logger_.SetTerminal(false);
    // 1236434700 reads 14:05:00, so a second_ of 9 gives 14:05:09.
    logger_.SetClock([this] { return base::Time::Unix(1236434700 + second_, 0); });
    // Records the status instead of ending the process, so the fatal test can go on.
    logger_.SetExitFunc([this](int status) { exits_.push_back(status); });
    logger_.SetLevel(Level::kInfo);
  }

  Logger logger_;
  int second_ = 0;
  std::vector<std::string> lines_;
  std::vector<int> exits_;
};

TEST_F(HeldLinesTest, LinesWaitForTheReleaseAndKeepTheirTime) {
  HeldLines held;
  {
    HeldLines::Hold hold(&held);
    logger_.WithField("k", "v").Info("first");
    // The level is checked before the hold, so this line is dropped and does not turn up at the
    // release.
    logger_.Debug("below the level");
    second_ = 1;
    logger_.Error("second");
  }
  second_ = 9;
  logger_.Info("unheld");
  // The hold has ended, so this line goes straight out, ahead of two lines with earlier times that
  // still wait.
  ASSERT_EQ(lines_, std::vector<std::string>{"time=\"Mar 07 14:05:09\" level=info msg=unheld\n"});
  held.Release();
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "time=\"Mar 07 14:05:09\" level=info msg=unheld\n",
                        "time=\"Mar 07 14:05:00\" level=info msg=first k=v\n",
                        "time=\"Mar 07 14:05:01\" level=error msg=second\n",
                    }));
  EXPECT_TRUE(held.Empty());
  // The clock is the logger's own again.
  logger_.Info("after");
  EXPECT_EQ(lines_.back(), "time=\"Mar 07 14:05:09\" level=info msg=after\n");
}

TEST_F(HeldLinesTest, AnInnerReleaseGoesIntoTheOuterHold) {
  HeldLines outer, inner;
  {
    HeldLines::Hold hold(&outer);
    logger_.Info("outer before");
    {
      HeldLines::Hold nested(&inner);
      logger_.Info("inner");
    }
    // The nested hold has ended and the outer one is current again, so the line lands there,
    // between the two outer lines.
    inner.Release();
    logger_.Info("outer after");
  }
  EXPECT_TRUE(lines_.empty());
  outer.Release();
  ASSERT_EQ(lines_.size(), 3u);
  EXPECT_NE(lines_[0].find("msg=\"outer before\""), std::string::npos);
  EXPECT_NE(lines_[1].find("msg=inner"), std::string::npos);
  EXPECT_NE(lines_[2].find("msg=\"outer after\""), std::string::npos);
}

TEST_F(HeldLinesTest, AFatalLineIsWrittenAtOnce) {
  HeldLines held;
  HeldLines::Hold hold(&held);
  // The hold is still live here, yet the line goes out at once and the exit function gets 1.
  logger_.Fatal("stop");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_NE(lines_[0].find("level=fatal msg=stop"), std::string::npos);
  EXPECT_EQ(exits_, std::vector<int>{1});
  EXPECT_TRUE(held.Empty());
}

}  // namespace
}  // namespace norq::logger
