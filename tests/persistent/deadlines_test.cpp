// Callers' deadlines against a server that hangs or goes away, on both
// MongoDB drivers: every wait of an operation (a client from the pool, a
// server to send to, the socket) ends by its caller's deadline, even though
// the client's own time-outs are ten seconds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "persistent/internal/driver/mongo/client_pool.h"
#include "testing_services.h"
#include "testing_storage_fixture.h"

namespace norq::persistent::testing {
namespace {

using Clock = std::chrono::steady_clock;
using model::DBM;
using std::chrono::milliseconds;

class Deadlines : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!server_.Error().empty()) {
      if (redis::testing::ServicesRequired()) FAIL() << server_.Error();
      GTEST_SKIP() << server_.Error();
    }
    ClientOpts opts;
    opts.Type = GetParam();
    opts.ConnectionString = server_.URL("norq_deadlines");
    // The driver's default: ten seconds for connecting, selecting a
    // server and each socket wait.
    opts.ConnectionTimeout = 0;
    NORQ_ASSERT_OK(NewPersistentStorage(opts, &store_));
    row_.collection = "items";
    row_.Name = "a";
    NORQ_ASSERT_OK(store_->Insert(base::Context(), {&row_}));
  }

  // One call of each kind the master store makes, with timeout left.
  std::vector<base::Error> CallEach(milliseconds timeout) {
    std::vector<base::Error> errs;
    for (int kind = 0; kind < 3; ++kind) {
      auto [ctx, cancel] = base::WithTimeout(base::Context(), timeout);
      errs.push_back(Call(ctx, kind));
      cancel();
    }
    return errs;
  }

  base::Error Call(const base::Context& ctx, int kind) {
    Item row = row_;
    row.ID = model::ObjectID();
    reflect::Slice<Item> got;
    switch (kind % 3) {
      case 0:
        return store_->Query(ctx, &row, &got, DBM{});
      case 1:
        return store_->Insert(ctx, {&row});
      default:
        return store_->Ping(ctx);
    }
  }

  PrivateStandin server_;
  std::shared_ptr<PersistentStorage> store_;
  Item row_;
};

TEST_P(Deadlines, AHungOrStoppedServerAnswersWithinTheCallersDeadline) {
  const std::string reconnecting =
      GetParam() == kMgo ? "error reconnecting to mongo: " : "error reconnecting: ";
  struct Case {
    const char* what;
    std::function<void()> disrupt;
    std::function<void()> restore;
    // The text the first call's error begins with, when one is fixed.
    std::string first;
  };
  const Case cases[] = {
      // The pool still believes in the server: the socket waits end by the
      // deadline, and a call cut short by its deadline does not reconnect.
      {"hung", [&] { server_.Pause(); }, [&] { server_.Resume(); }, ""},
      // The first call meets the closed connection and waits for the
      // reconnection until its deadline; the others wait for a server
      // until theirs.
      {"stopped", [&] { server_.Stop(); }, [&] { ASSERT_TRUE(server_.Start()); },
       reconnecting + "context deadline exceeded after error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.disrupt();
    for (int round = 0; round < 2; ++round) {
      const auto start = Clock::now();
      std::vector<base::Error> errs = CallEach(milliseconds(1000));
      // Three calls of one second each, with room for a loaded machine; the
      // client's own time-outs would take ten seconds for one.
      EXPECT_LT(Clock::now() - start, milliseconds(6000));
      for (const base::Error& err : errs) {
        EXPECT_TRUE(base::Is(err, base::DeadlineExceeded)) << err.Message();
      }
      if (round == 0) {
        EXPECT_EQ(errs[0].Message().rfind(c.first, 0), 0u) << errs[0].Message();
      }
    }
    c.restore();
    // Service resumes: within the client's own time-outs, a call without a
    // deadline succeeds again.
    base::Error err;
    const auto until = Clock::now() + std::chrono::seconds(30);
    do {
      err = store_->Ping(base::Context());
    } while (err && Clock::now() < until);
    EXPECT_FALSE(err) << err.Message();
  }
}

// A socket wait cut to the caller's deadline ends after it, whatever the
// deadline's fraction of a millisecond: the call's time-out is then the
// caller's, and no reconnection starts. One that did would still be
// pinging the hung server when a later caller needs a client.
TEST_P(Deadlines, ACallCutShortByItsDeadlineStartsNoReconnection) {
  using internal::driver::mongo::ClientPool;
  ClientOpts opts;
  opts.Type = GetParam();
  opts.ConnectionString = server_.URL("norq_deadlines");
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // A store of its own each round, whose pooled connection is live: after
    // a time-out the client would wait for its monitor to find the server
    // again.
    std::shared_ptr<PersistentStorage> store;
    NORQ_ASSERT_OK(NewPersistentStorage(opts, &store));
    std::swap(store, store_);
    server_.Pause();
    const int64_t opened = ClientPool::Opened();
    const auto timeout = milliseconds(20) + std::chrono::microseconds(round * 25);
    auto [ctx, cancel] = base::WithTimeout(base::Context(), timeout);
    const base::Error err = Call(ctx, round);
    cancel();
    EXPECT_TRUE(base::Is(err, base::DeadlineExceeded)) << err.Message();
    // A reconnection opens its pool before it sends anything.
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(ClientPool::Opened(), opened);
    server_.Resume();
    std::swap(store, store_);
  }
}

// Many concurrent callers with deadlines of a few milliseconds, while the
// server runs, stops and comes back: no call outlasts its deadline by more
// than a loaded machine explains, and service resumes afterwards.
TEST_P(Deadlines, StressOfShortDeadlines) {
  constexpr int kCallers = 16;
  constexpr int kCalls = 60;
  std::atomic<int> late{0};
  std::atomic<int> done{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t) {
    callers.emplace_back([&, t] {
      std::mt19937 rng(t);
      for (int i = 0; i < kCalls; ++i) {
        const milliseconds timeout(1 + rng() % 100);
        auto [ctx, cancel] = base::WithTimeout(base::Context(), timeout);
        const auto start = Clock::now();
        (void)Call(ctx, int(rng() % 3));
        if (Clock::now() - start > timeout + milliseconds(1500)) ++late;
        cancel();
      }
      ++done;
    });
  }
  std::this_thread::sleep_for(milliseconds(300));
  server_.Stop();
  std::this_thread::sleep_for(milliseconds(1500));
  ASSERT_TRUE(server_.Start());
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(done.load(), kCallers);
  EXPECT_EQ(late.load(), 0);
  base::Error err;
  const auto until = Clock::now() + std::chrono::seconds(30);
  do {
    err = store_->Ping(base::Context());
  } while (err && Clock::now() < until);
  EXPECT_FALSE(err) << err.Message();
}

INSTANTIATE_TEST_SUITE_P(Drivers, Deadlines,
                         ::testing::Values(std::string(kMongoGo), std::string(kMgo)));

}  // namespace
}  // namespace norq::persistent::testing
