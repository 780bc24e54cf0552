/*
 * Tests the retry loop by counting attempts, comparing the returned error and matching the
 * captured log lines, then checks the default settings against the waits they produce. The fixture
 * sends a logger's output into a vector. Most tests use millisecond waits without randomisation,
 * so that they run quickly and the logged waits are exact.
 */
#include "retry/retry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "logger/logger.h"
#include "retry/create_backoff.h"

namespace norq::retry {
namespace {

using base::Duration;
using base::Error;

class RetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lock is needed because a test may run the retry loop, and so its logging, on another
    // thread.
    logger_.SetOutput([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
    logger_.SetTerminal(false);
    // At the debug level, a test that expects no output would also notice low-level lines.
    logger_.SetLevel(logger::Level::kDebug);
  }

  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

  // Waits of 1ms, 2ms, 4ms, ... exactly, without limit.
  static Config Quick() { return Config{base::kMillisecond, base::kSecond, Duration(0), 0, 2.0}; }

  logger::Logger logger_;
  // Built from logger_, so it must stay declared after it. Its component field is expected on the
  // warn lines below.
  logger::Entry log_ = logger_.WithField("component", "keyspace");
  std::mutex mu_;
  std::vector<std::string> lines_;
};

bool Contains(const std::string& line, const std::string& part) {
  return line.find(part) != std::string::npos;
}

TEST_F(RetryTest, ImmediateSuccessRunsOnceAndLogsNothing) {
  int calls = 0;
  Error err = WithExponentialBackoff(
      base::Background(), Quick(),
      [&] {
        ++calls;
        return Error();
      },
      log_, "keyspace-reconnect");
  EXPECT_FALSE(err);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(RetryTest, RetriesWithGrowingWaitsUntilSuccess) {
  int calls = 0;
  Error err = WithExponentialBackoff(
      base::Background(), Quick(),
      [&] { return ++calls < 3 ? base::New("connection refused") : Error(); }, log_,
      "keyspace-reconnect");
  EXPECT_FALSE(err);
  EXPECT_EQ(calls, 3);
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  // With a 1ms start, a multiplier of 2 and no randomisation, the waits can be compared as exact
  // text.
  const char* waits[] = {"1ms", "2ms"};
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(Contains(lines[i], "level=warn")) << lines[i];
    EXPECT_TRUE(Contains(lines[i], std::string("msg=\"Operation keyspace-reconnect failed: "
                                               "connection refused. Waiting ") +
                                       waits[i] + " before retry...\""))
        << lines[i];
    EXPECT_TRUE(Contains(lines[i], "component=keyspace")) << lines[i];
  }
}

TEST_F(RetryTest, ExhaustedBackoffReturnsLastError) {
  Config limited = Quick();
  // How many attempts fit depends on the machine's speed; at least one does.
  limited.MaxElapsedTime = base::kMillisecond * 20;
  std::vector<Error> returned;
  Error err = WithExponentialBackoff(
      base::Background(), limited,
      [&] {
        // The number is taken before the push, so the errors read "attempt 0", "attempt 1" and so
        // on. Distinct texts let the check below tell the last error from earlier ones.
        returned.push_back(base::New("attempt " + std::to_string(returned.size())));
        return returned.back();
      },
      log_, "pubsub-reconnect");
  ASSERT_GE(returned.size(), 1u);
  EXPECT_TRUE(err == returned.back());
  std::vector<std::string> lines = Lines();
  // Each attempt leaves one line: a warn line if it is retried, an error line if it is the last.
  ASSERT_EQ(lines.size(), returned.size());
  // Writing i + 1 < size skips the final error line, and runs no pass at all when the first
  // attempt was also the last.
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_TRUE(Contains(lines[i], "level=warn"));
  EXPECT_TRUE(Contains(lines.back(), "level=error"));
  EXPECT_TRUE(
      Contains(lines.back(), "msg=\"Backoff exhausted for pubsub-reconnect, stopping retry\""))
      << lines.back();
}

TEST_F(RetryTest, ContextEndingDuringWaitReturnsAtOnce) {
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // With a wait of an hour, the test can finish promptly only if the cancellation cuts the wait
  // short.
  Config slow{base::kHour, base::kHour, Duration(0), 0, 2.0};
  std::atomic<int> calls{0};
  std::promise<void> failed_once;
  // The loop blocks in its wait, so it runs on a second thread while this one cancels. The lambda
  // keeps its own copy of the context.
  auto retrying = std::async(std::launch::async, [&, c = ctx] {
    return WithExponentialBackoff(
        c, slow,
        [&] {
          // A promise can be set only once and throws the second time; with this guard, an
          // unexpected second attempt shows up in the count instead.
          if (++calls == 1) failed_once.set_value();
          return base::New("down");
        },
        log_, "keyspace-reconnect");
  });
  // Cancelling only after the first attempt has begun ensures that the loop has entered the
  // operation. Whether the cancellation lands just before the wait or during it, the result is the
  // same.
  failed_once.get_future().wait();
  cancel();
  EXPECT_TRUE(retrying.get() == base::Canceled);
  EXPECT_EQ(calls.load(), 1) << "no attempt after the context ended";
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(Contains(lines[0], "Waiting 1h0m0s before retry...")) << lines[0];
}

TEST_F(RetryTest, EndedContextStillGetsOneAttempt) {
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // Cancelled before the loop starts: the failing operation runs once and its wait ends at once
  // with the context's error, while the succeeding one returns nil without reaching a wait.
  cancel();
  int calls = 0;
  Error err = WithExponentialBackoff(
      ctx, Quick(),
      [&] {
        ++calls;
        return base::New("down");
      },
      log_, "op");
  EXPECT_TRUE(err == base::Canceled);
  EXPECT_EQ(calls, 1);
  int ok_calls = 0;
  EXPECT_FALSE(WithExponentialBackoff(
      ctx, Quick(),
      [&] {
        ++ok_calls;
        return Error();
      },
      log_, "op"));
}

TEST_F(RetryTest, RetryForeverEndsOnlyWithContext) {
  // The 5ms deadline falls well inside the first default wait, which is at least 0.75 seconds, so
  // the loop ends in that wait after one attempt.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), base::kMillisecond * 5);
  int calls = 0;
  Error err = RetryForever(
      ctx,
      [&] {
        ++calls;
        return base::New("down");
      },
      log_, "pubsub-reconnect");
  EXPECT_TRUE(err == base::DeadlineExceeded);
  EXPECT_EQ(calls, 1) << "the first wait is about a second";
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  // The expected text stops before the duration, since the default settings randomise it.
  EXPECT_TRUE(Contains(lines[0], "Operation pubsub-reconnect failed: down. Waiting ")) << lines[0];
}

TEST(DefaultConfigTest, SettingsAndWaits) {
  Config c = DefaultConfig();
  EXPECT_EQ(c.InitialInterval, base::kSecond);
  EXPECT_EQ(c.MaxInterval, base::kSecond * 120);
  EXPECT_EQ(c.MaxElapsedTime, Duration(0));
  EXPECT_EQ(c.RandomizationFactor, 0.25);
  EXPECT_EQ(c.Multiplier, 2.0);

  base::ExponentialBackOff backoff = createBackoff(c);
  // The unrandomised waits in seconds, doubling from 1; 64 is the last one below the 120-second
  // maximum.
  const int64_t centres[] = {1, 2, 4, 8, 16, 32, 64};
  for (int64_t centre : centres) {
    Duration wait = *backoff.NextBackOff();
    // The bounds are 25 % either side of the centre, in nanoseconds: for 4 seconds, 3 to 5
    // seconds.
    EXPECT_GE(wait.Nanoseconds(), centre * 750'000'000) << centre;
    EXPECT_LE(wait.Nanoseconds(), centre * 1'250'000'000) << centre;
  }
  // The eighth wait would be 128 seconds and is held at 120. Randomisation is applied after that
  // limit, so waits range from 90 to 150 seconds and may exceed MaxInterval.
  for (int i = 8; i < 100; ++i) {
    Duration wait = *backoff.NextBackOff();
    EXPECT_GE(wait, base::kSecond * 90) << i;
    EXPECT_LE(wait, base::kSecond * 150) << i;
  }
}

}  // namespace
}  // namespace norq::retry
