/*
 * Pins down how Channel behaves with a buffer and with capacity 0, from the results its calls
 * return. Single-threaded cases check calls that must not block or must give up in time. Cases
 * about blocking start the call with std::async, expect its future to be still pending after
 * kSettle, and only then receive, close or cancel to release it. That release has to come before
 * get(), which would otherwise wait for a call nobody can finish.
 */
#include "base/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace norq::base {
namespace {

using namespace std::chrono_literals;

// Long enough for a blocked call to have blocked, short enough to keep the
// suite quick; only ever used to show that something did NOT happen yet.
constexpr auto kSettle = 5ms;

TEST(ChannelTest, BufferedKeepsOrderAndRefusesWhenFull) {
  Channel<int> ch(2);
  EXPECT_EQ(ch.Cap(), 2u);
  EXPECT_TRUE(ch.TrySend(1));
  EXPECT_TRUE(ch.TrySend(2));
  // The refused 3 must leave no trace: after 1 is taken and 4 accepted, the channel yields 2 and
  // then 4.
  EXPECT_FALSE(ch.TrySend(3));
  EXPECT_EQ(ch.Len(), 2u);
  EXPECT_EQ(ch.TryReceive(), 1);
  EXPECT_TRUE(ch.TrySend(4));
  EXPECT_EQ(ch.Receive(), 2);
  EXPECT_EQ(ch.Receive(), 4);
  EXPECT_EQ(ch.TryReceive(), std::nullopt);
  EXPECT_EQ(ch.Len(), 0u);
}

TEST(ChannelTest, BoundedWaitsTimeOut) {
  Channel<int> full(1);
  ASSERT_TRUE(full.TrySend(1));
  EXPECT_FALSE(full.SendFor(2, kMillisecond));
  // A deadline of now, like the past one used for receiving below, must give up rather than wait.
  EXPECT_FALSE(full.SendUntil(2, Channel<int>::Clock::now()));
  Channel<int> empty(1);
  EXPECT_EQ(empty.ReceiveFor(kMillisecond), std::nullopt);
  EXPECT_EQ(empty.ReceiveUntil(Channel<int>::Clock::now() - 1s), std::nullopt);
  // With capacity 0 both calls time out for want of a peer, not because of how full a buffer is.
  Channel<int> unbuffered(0);
  EXPECT_FALSE(unbuffered.SendFor(1, kMillisecond));
  EXPECT_EQ(unbuffered.ReceiveFor(kMillisecond), std::nullopt);
}

TEST(ChannelTest, BlockedSendProceedsWhenRoomFrees) {
  Channel<int> ch(1);
  ASSERT_TRUE(ch.TrySend(1));
  auto sender = std::async(std::launch::async, [&] { return ch.Send(2); });
  // A sender thread that starts late also looks pending, so this check may miss a failure but
  // cannot raise a false one.
  EXPECT_EQ(sender.wait_for(kSettle), std::future_status::timeout);
  EXPECT_EQ(ch.Receive(), 1);
  EXPECT_TRUE(sender.get());
  EXPECT_EQ(ch.Receive(), 2);
}

TEST(ChannelTest, CloseDrainsThenEnds) {
  Channel<std::string> ch(3);
  ASSERT_TRUE(ch.Send("a"));
  ASSERT_TRUE(ch.Send("b"));
  ch.Close();
  // Closing twice must be harmless.
  ch.Close();
  EXPECT_FALSE(ch.Send("c"));
  EXPECT_FALSE(ch.TrySend("c"));
  EXPECT_EQ(ch.Receive(), "a");
  EXPECT_EQ(ch.TryReceive(), "b");
  EXPECT_EQ(ch.Receive(), std::nullopt);
  EXPECT_EQ(ch.ReceiveFor(kHour), std::nullopt) << "a closed channel never blocks";
}

TEST(ChannelTest, CloseWakesBlockedReceiversAndSenders) {
  for (size_t cap : {0u, 1u}) {
    Channel<int> ch(cap);
    // At capacity 1 the slot is filled first so that Send(1) has to block; at capacity 0 it blocks
    // because nobody receives.
    if (cap > 0) {
      ASSERT_TRUE(ch.TrySend(0));
    }
    auto sender = std::async(std::launch::async, [&] { return ch.Send(1); });
    // The receiver gets a channel of its own, or it would simply take the sender's value.
    Channel<int> empty(cap);
    auto receiver = std::async(std::launch::async, [&] { return empty.Receive(); });
    EXPECT_EQ(sender.wait_for(kSettle), std::future_status::timeout);
    ch.Close();
    empty.Close();
    EXPECT_FALSE(sender.get()) << cap;
    EXPECT_EQ(receiver.get(), std::nullopt) << cap;
  }
}

TEST(ChannelTest, ContextEndsBlockedCalls) {
  Channel<int> full(1);
  ASSERT_TRUE(full.TrySend(0));
  Channel<int> empty(1);
  auto [ctx, cancel] = WithCancel(Background());
  // The init-capture copies the context, since before C++20 a lambda cannot capture a structured
  // binding.
  auto sender = std::async(std::launch::async, [&, c = ctx] { return full.Send(1, c); });
  auto receiver = std::async(std::launch::async, [&, c = ctx] { return empty.Receive(c); });
  EXPECT_EQ(receiver.wait_for(kSettle), std::future_status::timeout);
  cancel();
  EXPECT_FALSE(sender.get());
  EXPECT_EQ(receiver.get(), std::nullopt);
  // The abandoned Send must not have queued its value: only the initial 0 remains.
  EXPECT_EQ(full.Len(), 1u);
}

TEST(ChannelTest, EndedContextStillTakesReadyValue) {
  auto [ctx, cancel] = WithCancel(Background());
  cancel();
  Channel<int> ch(1);
  EXPECT_EQ(ch.Receive(ctx), std::nullopt);
  ASSERT_TRUE(ch.TrySend(5));
  EXPECT_EQ(ch.Receive(ctx), 5);
  auto [timed, cancel_timed] = WithTimeout(Background(), kMillisecond);
  // The 5 has been taken, so the channel is empty again and this call waits until the timeout ends
  // it.
  EXPECT_EQ(ch.Receive(timed), std::nullopt);
  EXPECT_TRUE(timed.Err() == DeadlineExceeded);
}

TEST(ChannelTest, UnbufferedSendWaitsForReceiver) {
  Channel<int> ch(0);
  EXPECT_EQ(ch.Cap(), 0u);
  EXPECT_FALSE(ch.TrySend(1)) << "no receiver is waiting";
  EXPECT_EQ(ch.TryReceive(), std::nullopt) << "no sender is waiting";
  auto sender = std::async(std::launch::async, [&] { return ch.Send(7); });
  EXPECT_EQ(sender.wait_for(kSettle), std::future_status::timeout);
  // A value offered by a blocked sender does not count as buffered.
  EXPECT_EQ(ch.Len(), 0u);
  EXPECT_EQ(ch.Receive(), 7);
  EXPECT_TRUE(sender.get());
}

TEST(ChannelTest, UnbufferedNonBlockingSidesMeetBlockedPeers) {
  Channel<int> ch(0);
  // TrySend needs a receiver already waiting, so the loop retries until this thread has reached
  // Receive instead of guessing a delay.
  auto receiver = std::async(std::launch::async, [&] { return ch.Receive(); });
  while (!ch.TrySend(3)) std::this_thread::yield();
  EXPECT_EQ(receiver.get(), 3);

  auto sender = std::async(std::launch::async, [&] { return ch.Send(4); });
  std::optional<int> got;
  while (!(got = ch.TryReceive())) std::this_thread::yield();
  EXPECT_EQ(*got, 4);
  EXPECT_TRUE(sender.get());
}

TEST(ChannelTest, UnbufferedSendReturnsOnlyOnceReceiverIsBackForNext) {
  // Two sends in a row on an unbuffered channel prove that the receiver has
  // finished with the first value: the second needs it waiting again.
  Channel<int> ch(0);
  std::atomic<int> handled{0};
  std::thread receiver([&] {
    while (auto v = ch.Receive()) {
      std::this_thread::sleep_for(1ms);
      handled += *v;
    }
  });
  ASSERT_TRUE(ch.Send(1));
  ASSERT_TRUE(ch.Send(10));
  // The second value may or may not be handled by now, so the sum is 1 or 11.
  EXPECT_GE(handled.load(), 1);
  ch.Close();
  receiver.join();
  EXPECT_EQ(handled.load(), 11);
}

TEST(ChannelTest, ManyProducersAndConsumersLoseNothing) {
  for (size_t cap : {0u, 4u}) {
    Channel<int> ch(cap);
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 300;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([&, p] {
        // Producers send disjoint ranges, for example 600 to 899 for p = 2, so together they cover
        // 0 to 1199 once each.
        for (int i = 0; i < kPerProducer; ++i) ASSERT_TRUE(ch.Send(p * kPerProducer + i));
      });
    }
    std::vector<std::future<std::vector<int>>> consumers;
    for (int c = 0; c < 3; ++c) {
      consumers.push_back(std::async(std::launch::async, [&] {
        std::vector<int> got;
        while (auto v = ch.Receive()) got.push_back(*v);
        return got;
      }));
    }
    // Close must wait for the producers, because a Send cut short by it would return false and
    // fail their assertion.
    for (auto& p : producers) p.join();
    ch.Close();
    std::vector<int> all;
    for (auto& c : consumers) {
      std::vector<int> got = c.get();
      all.insert(all.end(), got.begin(), got.end());
    }
    // How values are spread over the consumers varies, so only the sorted whole is compared; a
    // lost or a duplicated value would both show.
    std::sort(all.begin(), all.end());
    std::vector<int> want(kProducers * kPerProducer);
    std::iota(want.begin(), want.end(), 0);
    EXPECT_EQ(all, want) << cap;
  }
}

}  // namespace
}  // namespace norq::base
