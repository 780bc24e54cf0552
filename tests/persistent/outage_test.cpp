// A MongoDB outage under a stream of calls, on both MongoDB drivers at
// once: the stand-in is stopped for thirty seconds while callers keep
// calling, most with two-second deadlines and some, as the master store
// does, with none; then it is started again.
//
// Each failing call answers within its deadline, and a call without one
// within the client's own time-outs (ten seconds to find a server, then at
// most the reconnection in flight), where reconnections used to queue
// behind one another; at most one reconnection per driver runs at a time,
// so the pools alive never exceed one each plus one attempt; and after the
// restart no queue of reconnections follows: no further pools are made
// once service resumes, and the pools and threads come back to what they
// were before the outage.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "persistent/internal/driver/mongo/client_pool.h"
#include "testing_services.h"
#include "testing_storage_fixture.h"

namespace norq::persistent::testing {
namespace {

using Clock = std::chrono::steady_clock;
using internal::driver::mongo::ClientPool;
using model::DBM;
using std::chrono::milliseconds;
using std::chrono::seconds;

int ThreadCount() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
    ::closedir(d);
  }
  return n;
}

void AtLeast(std::atomic<int64_t>& most, int64_t v) {
  int64_t seen = most.load();
  while (v > seen && !most.compare_exchange_weak(seen, v)) {
  }
}

constexpr milliseconds kDeadline(2000);
constexpr milliseconds kClientTimeout(10000);

// One caller: calls in a loop, each with its own deadline, timeout after
// its start (none when 0).
struct Caller {
  std::shared_ptr<PersistentStorage> store;
  milliseconds timeout{0};
  std::atomic<int64_t> ok{0};
  std::atomic<int64_t> failed{0};
  std::atomic<int64_t> slowest_ms{0};
  std::atomic<Clock::rep> last_ok{0};

  void Run(const std::atomic<bool>& stop, int kind) {
    Item row;
    row.collection = "items";
    row.Name = "stream";
    for (int i = kind; !stop; ++i) {
      auto [ctx, cancel] = timeout.count() > 0 ? base::WithTimeout(base::Context(), timeout)
                                               : base::WithCancel(base::Context());
      const auto start = Clock::now();
      base::Error err;
      reflect::Slice<Item> got;
      switch (i % 3) {
        case 0:
          err = store->Query(ctx, &row, &got, DBM{{"name", model::Any(std::string("none"))}});
          break;
        case 1:
          row.ID = model::ObjectID();
          err = store->Insert(ctx, {&row});
          break;
        default:
          err = store->Ping(ctx);
      }
      cancel();
      const auto end = Clock::now();
      AtLeast(slowest_ms, std::chrono::duration_cast<milliseconds>(end - start).count());
      if (err) {
        ++failed;
        // Not in a hurry to fail again: the stream stays a stream.
        std::this_thread::sleep_for(milliseconds(20));
      } else {
        ++ok;
        last_ok = end.time_since_epoch().count();
      }
    }
  }
};

TEST(Outage, ThirtySecondsUnderAStreamOfCalls) {
  PrivateStandin server;
  if (!server.Error().empty()) {
    if (redis::testing::ServicesRequired()) FAIL() << server.Error();
    GTEST_SKIP() << server.Error();
  }
  std::vector<std::unique_ptr<Caller>> callers;
  for (const char* driver : {kMongoGo, kMgo}) {
    ClientOpts opts;
    opts.Type = driver;
    opts.ConnectionString = server.URL("norq_outage");
    std::shared_ptr<PersistentStorage> store;
    NORQ_ASSERT_OK(NewPersistentStorage(opts, &store));
    for (int i = 0; i < 6; ++i) {
      callers.push_back(std::make_unique<Caller>());
      callers.back()->store = store;
      callers.back()->timeout = i < 4 ? kDeadline : milliseconds(0);
    }
  }
  const int64_t pools_running = ClientPool::Alive();

  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < callers.size(); ++i) {
    threads.emplace_back([&, i] { callers[i]->Run(stop, int(i)); });
  }
  std::atomic<bool> sampling{true};
  std::atomic<int64_t> most_pools{0};
  std::thread sampler([&] {
    while (sampling) {
      AtLeast(most_pools, ClientPool::Alive());
      std::this_thread::sleep_for(milliseconds(10));
    }
  });
  auto total = [&](std::atomic<int64_t> Caller::*field) {
    int64_t n = 0;
    for (const auto& c : callers) n += ((*c).*field).load();
    return n;
  };
  auto ok = [&] { return total(&Caller::ok); };
  auto failed = [&] { return total(&Caller::failed); };

  std::this_thread::sleep_for(seconds(2));
  EXPECT_EQ(failed(), 0);
  const int threads_before = ThreadCount();
  const int64_t opened_before = ClientPool::Opened();

  server.Stop();
  const int64_t failed_at_stop = failed();
  for (auto& c : callers) c->slowest_ms = 0;
  std::this_thread::sleep_for(seconds(30));
  const int64_t failed_in_outage = failed() - failed_at_stop;
  const int64_t attempts = ClientPool::Opened() - opened_before;

  const int64_t opened_at_restart = ClientPool::Opened();
  ASSERT_TRUE(server.Start());
  const auto restarted = Clock::now();
  // Every caller succeeds again: within the client's time-outs, which the
  // calls without a deadline still wait out.
  auto resumed = [&] {
    for (const auto& c : callers) {
      if (Clock::time_point(Clock::duration(c->last_ok.load())) < restarted) return false;
    }
    return true;
  };
  while (!resumed() && Clock::now() < restarted + seconds(45)) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_TRUE(resumed());
  // Once service has resumed, calls make no more pools, and the replaced
  // ones go within the disconnect's grace period.
  const int64_t opened_resumed = ClientPool::Opened();
  const int64_t opened_after_restart = opened_resumed - opened_at_restart;
  const int64_t ok_resumed = ok();
  std::this_thread::sleep_for(seconds(3));
  EXPECT_EQ(ClientPool::Opened(), opened_resumed);
  EXPECT_GT(ok(), ok_resumed);
  const auto settle = Clock::now() + seconds(30);
  while (ClientPool::Alive() > pools_running && Clock::now() < settle) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_EQ(ClientPool::Alive(), pools_running);
  const int threads_after = ThreadCount();

  stop = true;
  for (std::thread& t : threads) t.join();
  sampling = false;
  sampler.join();
  // From the outage's start to the end.
  int64_t slowest = 0;
  int64_t slowest_unbounded = 0;
  for (const auto& c : callers) {
    int64_t& into = c->timeout.count() > 0 ? slowest : slowest_unbounded;
    into = std::max(into, c->slowest_ms.load());
  }

  // Within the deadline, with room for a loaded machine; the client's own
  // time-outs are ten seconds.
  EXPECT_LT(slowest, (kDeadline + milliseconds(2000)).count());
  EXPECT_LT(slowest_unbounded, (2 * kClientTimeout + milliseconds(5000)).count());
  // One attempt per driver at a time: each driver's pool and at most one
  // attempt's.
  EXPECT_LE(most_pools.load(), pools_running + 2);
  // Attempts are few (each waits out the client's ten-second server
  // selection) against the failing calls of the outage.
  EXPECT_GT(failed_in_outage, 50);
  EXPECT_LE(attempts, 2 * (30 / 10 + 2));
  // After the restart, no queue of reconnections: at most the one
  // successful attempt per driver.
  EXPECT_LE(opened_after_restart, 2);
  // The same threads as before the outage, give or take a short-lived one.
  EXPECT_LE(threads_after, threads_before + 2);
}

}  // namespace
}  // namespace norq::persistent::testing
