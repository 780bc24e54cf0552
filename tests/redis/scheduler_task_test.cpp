// The client called from tasks of the RPC scheduler, as handlers call it:
// its waits set the task aside rather than holding a thread, plain and
// over TLS, and every call still gets its own answer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "redis/client.h"
#include "redis/errors.h"
#include "runtime/scheduler.h"
#include "testing_services.h"

namespace norq::redis {
namespace {

using namespace std::chrono_literals;

struct Case {
  const char* name;
  const char* addr_var;
  bool tls;
};

class SchedulerTask : public ::testing::TestWithParam<Case> {};

TEST_P(SchedulerTask, WaitingCallsShareTheThreadOfTheirProcessor) {
  const Case& c = GetParam();
  NORQ_REQUIRE_SERVICE(addr, c.addr_var);
  Options o;
  o.addr = addr;
  o.pool_size = 64;
  o.read_timeout = base::kSecond * 5;
  if (c.tls) {
    TLSConfig t;
    t.insecure_skip_verify = true;
    ASSERT_FALSE(MakeTLSContext(t, &o.tls));
  }
  Client client(o);
  runtime::Scheduler s(1, 100ms);
  constexpr int kCalls = 64;
  // Runs kCalls tasks of call at once; gives how many answered right and
  // the most threads the scheduler had meanwhile.
  auto run = [&](auto call) {
    std::atomic<int> right{0};
    std::atomic<int> done{0};
    std::vector<runtime::Scheduler::Task> tasks;
    for (int i = 0; i < kCalls; ++i) {
      tasks.push_back([&, i] {
        if (call(std::string("h11:park:") + c.name + ":" + std::to_string(i))) right.fetch_add(1);
        done.fetch_add(1);
      });
    }
    s.Submit(s.Next(), tasks);
    std::size_t most_threads = 0;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (done.load() < kCalls && std::chrono::steady_clock::now() < until) {
      most_threads = std::max(most_threads, s.Threads());
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(done.load(), kCalls);
    return std::pair(right.load(), most_threads);
  };
  auto echo = [&](const std::string& key) {
    Reply echoed;
    return !client.Do({"ECHO", key}, kNoDeadline, &echoed) && echoed == Reply::Bulk(key);
  };
  // The connections are made first: a TLS handshake is work, not a wait,
  // and the scheduler rightly gives long work threads of its own.
  EXPECT_EQ(run(echo).first, kCalls);
  const auto retired = std::chrono::steady_clock::now() + 10s;
  while (s.Threads() > 1 && std::chrono::steady_clock::now() < retired)
    std::this_thread::sleep_for(10ms);
  // One processor: 64 calls that each wait 300 ms on the server would hold
  // 64 threads if their waits blocked.
  const auto [right, most_threads] = run([&](const std::string& key) {
    Reply r;
    // BLPOP on an empty list: the server answers nil after its timeout.
    return !client.Do({"BLPOP", key, "0.3"}, kNoDeadline, &r) && r.IsNil() && echo(key);
  });
  EXPECT_EQ(right, kCalls);
  EXPECT_LT(most_threads, 16u);
}

// Calls that find every pooled connection taken wait for one set aside as
// well: 64 calls over 4 connections, each call holding its connection
// 100 ms, would hold 60 threads if the wait for the pool blocked. A wait
// past the pool's limit still ends in its error, as on a thread, and one
// that Close ends in the closed pool's at once.
TEST(SchedulerTaskPool, WaitsForAPooledConnectionShareTheThreadOfTheirProcessor) {
  NORQ_REQUIRE_SERVICE(addr, "NORQ_TEST_REDIS_ADDR");
  runtime::Scheduler s(1, 100ms);
  constexpr int kCalls = 64;
  struct Outcome {
    int nil = 0, timed_out = 0, closed = 0, other = 0;
    std::size_t most_threads = 0;
  };
  // Runs kCalls tasks of a BLPOP of seconds on an empty list each (a pool
  // of pool_size, waiting at most pool_wait), calls during(client) once
  // they have started, and counts their outcomes.
  auto run = [&](int pool_size, base::Duration pool_wait, const char* seconds, auto during) {
    Options o;
    o.addr = addr;
    o.pool_size = pool_size;
    o.pool_timeout = pool_wait;
    Client client(o);
    std::mutex mu;
    Outcome out;
    std::atomic<int> done{0};
    std::vector<runtime::Scheduler::Task> tasks;
    for (int i = 0; i < kCalls; ++i) {
      tasks.push_back([&, i] {
        Reply r;
        const base::Error err =
            client.Do({"BLPOP", "h51:pool:" + std::to_string(i), seconds}, kNoDeadline, &r);
        std::lock_guard<std::mutex> lock(mu);
        if (!err && r.IsNil()) {
          ++out.nil;
        } else if (err == ErrPoolTimeout) {
          ++out.timed_out;
        } else if (err == ErrClosed) {
          ++out.closed;
        } else {
          ++out.other;
        }
        done.fetch_add(1);
      });
    }
    s.Submit(s.Next(), tasks);
    std::this_thread::sleep_for(50ms);
    during(client);
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (done.load() < kCalls && std::chrono::steady_clock::now() < until) {
      out.most_threads = std::max(out.most_threads, s.Threads());
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(done.load(), kCalls);
    std::lock_guard<std::mutex> lock(mu);
    return out;
  };
  const auto nothing = [](Client&) {};

  Outcome all = run(4, base::kSecond * 10, "0.1", nothing);
  EXPECT_EQ(all.nil, kCalls);
  EXPECT_LT(all.most_threads, 16u);

  Outcome late = run(1, base::kMillisecond * 200, "1", nothing);
  EXPECT_EQ(late.nil, 1);
  EXPECT_EQ(late.timed_out, kCalls - 1);
  EXPECT_EQ(late.other, 0);
  EXPECT_LT(late.most_threads, 16u);

  Outcome closed = run(1, base::kSecond * 10, "0.5", [](Client& c) { c.Close(); });
  // The call that holds the connection may end either way.
  EXPECT_GE(closed.closed, kCalls - 1);
  EXPECT_EQ(closed.other, 0);
  EXPECT_LT(closed.most_threads, 16u);
}

INSTANTIATE_TEST_SUITE_P(Streams, SchedulerTask,
                         ::testing::Values(Case{"plain", "NORQ_TEST_REDIS_ADDR", false},
                                           Case{"tls", "NORQ_TEST_REDIS_TLS_ADDR", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norq::redis
