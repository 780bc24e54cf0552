#include "persistent/internal/driver/mongo/reconnect_flight.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "runtime/blocking_region.h"

namespace norq::persistent::internal::driver::mongo {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// An attempt that holds until the test lets it finish, counting how many
// run and how many run at once.
class HeldAttempt {
 public:
  base::Error Run() {
    const int now = ++running_;
    int seen = most_.load();
    while (now > seen && !most_.compare_exchange_weak(seen, now)) {
    }
    ++started_;
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return released_; });
    base::Error result = result_;
    // Last: the test may end as soon as no attempt runs.
    --running_;
    return result;
  }
  void Release(base::Error result) {
    std::lock_guard<std::mutex> lock(mu_);
    result_ = std::move(result);
    released_ = true;
    cv_.notify_all();
  }
  int Started() const { return started_.load(); }
  int MostAtOnce() const { return most_.load(); }
  bool Finished() const { return running_.load() == 0; }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  base::Error result_;
  std::atomic<int> running_{0};
  std::atomic<int> most_{0};
  std::atomic<int> started_{0};
};

void WaitUntil(const std::function<bool()>& done) {
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!done() && Clock::now() < until) std::this_thread::sleep_for(milliseconds(1));
}

TEST(ReconnectFlight, AskersDuringAnAttemptShareItsOutcome) {
  HeldAttempt held;
  ReconnectFlight flight([&] { return held.Run(); });
  const base::Error refused = base::New("connection refused");
  std::vector<base::Error> got(16);
  std::vector<std::thread> askers;
  std::atomic<size_t> arriving{0};
  for (size_t i = 0; i < got.size(); ++i) {
    askers.emplace_back([&, i] {
      ++arriving;
      got[i] = flight.Reconnect(base::Context(), [] { return true; });
    });
  }
  // Every thread has started (a loaded machine can take longer than any
  // fixed pause); give them time to enter: none may start an attempt of
  // its own.
  WaitUntil([&] { return held.Started() > 0 && arriving.load() == got.size(); });
  std::this_thread::sleep_for(milliseconds(100));
  held.Release(refused);
  for (std::thread& t : askers) t.join();
  EXPECT_EQ(held.Started(), 1);
  for (const base::Error& err : got) EXPECT_EQ(err, refused);
}

TEST(ReconnectFlight, AReplacedClientNeedsNoAttempt) {
  int attempts = 0;
  ReconnectFlight flight([&] {
    ++attempts;
    return base::Error();
  });
  EXPECT_FALSE(flight.Reconnect(base::Context(), [] { return false; }));
  EXPECT_EQ(attempts, 0);
  EXPECT_FALSE(flight.Reconnect(base::Context(), [] { return true; }));
  EXPECT_EQ(attempts, 1);
}

TEST(ReconnectFlight, AnAskerLeavesWhenItsContextEndsAndTheAttemptGoesOn) {
  HeldAttempt held;
  ReconnectFlight flight([&] { return held.Run(); });
  struct Case {
    const char* what;
    std::function<std::pair<base::Context, base::CancelFunc>()> make;
    std::function<void(const base::CancelFunc&)> end;
    base::Error want;
  };
  const Case cases[] = {
      {"deadline", [] { return base::WithTimeout(base::Context(), milliseconds(50)); },
       [](const base::CancelFunc&) {}, base::DeadlineExceeded},
      {"cancellation", [] { return base::WithCancel(base::Context()); },
       [](const base::CancelFunc& cancel) {
         std::this_thread::sleep_for(milliseconds(50));
         cancel();
       },
       base::Canceled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [ctx, cancel] = c.make();
    const auto start = Clock::now();
    std::thread ender([&c, &cancel = cancel] { c.end(cancel); });
    base::Error err = flight.Reconnect(ctx, [] { return true; });
    ender.join();
    EXPECT_EQ(err, c.want) << err.Message();
    EXPECT_LT(Clock::now() - start, milliseconds(2000));
  }
  // Both joined the one attempt, which still runs and then ends.
  EXPECT_EQ(held.Started(), 1);
  held.Release(base::Error());
  WaitUntil([&] { return held.Finished(); });
  EXPECT_TRUE(held.Finished());
}

class CountingHooks : public runtime::BlockingHooks {
 public:
  void EnterBlocking() override { ++entered; }
  void LeaveBlocking() override { ++left; }
  int entered = 0;
  int left = 0;
};

TEST(ReconnectFlight, TheWaitHandsItsThreadOn) {
  HeldAttempt held;
  ReconnectFlight flight([&] { return held.Run(); });
  std::thread releaser([&] {
    WaitUntil([&] { return held.Started() > 0; });
    std::this_thread::sleep_for(milliseconds(20));
    held.Release(base::Error());
  });
  CountingHooks hooks;
  runtime::SetThreadBlockingHooks(&hooks);
  base::Error err = flight.Reconnect(base::Context(), [] { return true; });
  runtime::SetThreadBlockingHooks(nullptr);
  releaser.join();
  EXPECT_FALSE(err);
  EXPECT_EQ(hooks.entered, 1);
  EXPECT_EQ(hooks.left, 1);
}

// Many askers with short deadlines against attempts that take a few
// milliseconds and sometimes fail: never two attempts at once, every asker
// back within its deadline (with room for a loaded machine), and an asker
// whose generation was replaced starts nothing.
TEST(ReconnectFlight, StressOfShortDeadlines) {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<uint64_t> generation{0};
  std::atomic<int> attempts{0};
  ReconnectFlight flight([&] {
    const int now = ++running;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    const int n = ++attempts;
    std::this_thread::sleep_for(milliseconds(n % 5));
    base::Error result;
    if (n % 3 == 0) {
      result = base::New("connection refused");
    } else {
      ++generation;
    }
    // Last: the test may end as soon as no attempt runs.
    --running;
    return result;
  });
  constexpr int kAskers = 32;
  constexpr int kCalls = 100;
  std::atomic<int> late{0};
  std::vector<std::thread> askers;
  for (int a = 0; a < kAskers; ++a) {
    askers.emplace_back([&, a] {
      std::mt19937 rng(a);
      for (int i = 0; i < kCalls; ++i) {
        const milliseconds timeout(rng() % 20);
        auto [ctx, cancel] = base::WithTimeout(base::Context(), timeout);
        const uint64_t mine = generation.load();
        const auto start = Clock::now();
        (void)flight.Reconnect(ctx, [&] { return generation.load() == mine; });
        if (Clock::now() - start > timeout + milliseconds(500)) ++late;
        cancel();
      }
    });
  }
  for (std::thread& t : askers) t.join();
  WaitUntil([&] { return running.load() == 0; });
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(late.load(), 0);
  EXPECT_GT(attempts.load(), 0);
  EXPECT_LT(attempts.load(), kAskers * kCalls);
}

}  // namespace
}  // namespace norq::persistent::internal::driver::mongo
