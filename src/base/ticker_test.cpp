/*
 * Runs tickers against the real clock. Where a tick is expected the period is a millisecond and
 * the wait allows about ten seconds, so a loaded machine does not fail the test.
 */
#include "base/ticker.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace norq::base {
namespace {

using namespace std::chrono_literals;

TEST(TickerTest, TicksRepeatedly) {
  Ticker ticker(kMillisecond);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(ticker.C()->ReceiveFor(kSecond * 10).has_value()) << i;
  }
}

TEST(TickerTest, SlowReaderFindsOneTickAndStopStillReturns) {
  Ticker ticker(kMillisecond);
  EXPECT_EQ(ticker.C()->Cap(), 1u);
  for (int i = 0; i < 10000 && ticker.C()->Len() == 0; ++i) std::this_thread::sleep_for(1ms);
  // Many periods pass unread: the ticks due meanwhile are dropped, and the
  // ticker thread is not stuck on the full channel.
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ticker.C()->Len(), 1u);
  ticker.Stop();
  EXPECT_TRUE(ticker.C()->TryReceive().has_value());
  // Stop has joined the ticker thread, so nothing can refill the slot just emptied.
  EXPECT_EQ(ticker.C()->TryReceive(), std::nullopt);
}

TEST(TickerTest, StopEndsTicksButKeepsChannelOpen) {
  Ticker ticker(kMillisecond);
  ASSERT_TRUE(ticker.C()->ReceiveFor(kSecond * 10).has_value());
  ticker.Stop();
  ticker.Stop();
  // A tick may have been sent between the receive above and Stop; it is discarded so that the next
  // wait sees only ticks sent after Stop.
  ticker.C()->TryReceive();
  EXPECT_EQ(ticker.C()->ReceiveFor(kMillisecond * 5), std::nullopt);
  EXPECT_TRUE(ticker.C()->TrySend(Ticker::Tick())) << "not closed";
}

TEST(TickerTest, ChannelOutlivesTicker) {
  std::shared_ptr<Ticker::TickChannel> channel;
  {
    // No tick falls due within an hour, so the one-slot channel is still empty for the send below.
    Ticker ticker(kHour);
    channel = ticker.C();
  }
  EXPECT_TRUE(channel->TrySend(Ticker::Tick()));
}

TEST(TickerTest, RejectsNonPositivePeriod) {
  for (Duration period : {Duration(0), Duration(-1)}) {
    EXPECT_THROW(Ticker{period}, std::invalid_argument) << period.Nanoseconds();
  }
}

}  // namespace
}  // namespace norq::base
