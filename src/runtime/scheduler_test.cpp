#include "runtime/scheduler.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "runtime/blocking_region.h"
#include "runtime/park.h"

namespace norq::runtime {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;

// Polls cond for up to 5 seconds.
template <class F>
bool Eventually(F cond) {
  for (int i = 0; i < 500; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return cond();
}

// Submits tasks to ctx's processor from one of its own I/O handlers, as a
// connection's reader does.
void SubmitFromHandler(Scheduler& s, asio::io_context& ctx, std::vector<Scheduler::Task> tasks) {
  asio::post(ctx, [&s, &ctx, tasks = std::move(tasks)]() mutable { s.Submit(ctx, tasks); });
}

// How long an I/O handler posted to ctx takes to run.
Clock::duration HandlerDelay(asio::io_context& ctx) {
  auto ran = std::make_shared<std::promise<Clock::time_point>>();
  auto f = ran->get_future();
  auto sent = Clock::now();
  asio::post(ctx, [ran] { ran->set_value(Clock::now()); });
  if (f.wait_for(5s) != std::future_status::ready) return 5s;
  return f.get() - sent;
}

TEST(Scheduler, TaskRunsOnTheThreadWhoseHandlerQueuedIt) {
  // One processor: with more, one that happens to look for work just then
  // may steal the task, as it should.
  Scheduler s(1);
  asio::io_context& ctx = s.Next();
  for (int i = 0; i < 50; ++i) {
    std::promise<bool> same;
    asio::post(ctx, [&] {
      std::vector<Scheduler::Task> one{[&same, queued_on = std::this_thread::get_id()] {
        same.set_value(std::this_thread::get_id() == queued_on);
      }};
      s.Submit(ctx, one);
    });
    EXPECT_TRUE(same.get_future().get()) << "task " << i;
  }
}

TEST(Scheduler, TaskThatWaitsInARegionHandsItsContextOnAtOnce) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<std::thread::id> waiter;
  // After what the task uses, so that its destructor waits for the task
  // before those go out of scope.
  Scheduler s(1);
  asio::io_context& ctx = s.Next();
  SubmitFromHandler(s, ctx, {[&] {
                      waiter.set_value(std::this_thread::get_id());
                      BlockingRegion region;
                      released.wait();
                    }});
  const auto waiting_thread = waiter.get_future().get();
  // The context's other handlers go on while the task waits.
  EXPECT_LT(HandlerDelay(ctx), 500ms);
  auto now_owner = std::make_shared<std::promise<std::thread::id>>();
  auto owner = now_owner->get_future();
  asio::post(ctx, [now_owner] { now_owner->set_value(std::this_thread::get_id()); });
  const bool answered = owner.wait_for(5s) == std::future_status::ready;
  EXPECT_TRUE(answered);
  if (answered) {
    EXPECT_NE(owner.get(), waiting_thread);
  }
  release.set_value();
  // The thread whose task came back waits as a spare (the watcher may
  // have made one more, had the task been slow to reach its region).
  EXPECT_TRUE(
      Eventually([&] { return s.SpareThreads() >= 1 && s.Threads() == s.SpareThreads() + 1; }));
}

TEST(Scheduler, TaskThatSpinsIsFoundAndItsContextHandedOn) {
  std::atomic<bool> spinning{false};
  std::atomic<bool> stop{false};
  // After the flags, so that its destructor waits for the spinning task
  // before they go out of scope.
  Scheduler s(1);
  asio::io_context& ctx = s.Next();
  SubmitFromHandler(s, ctx, {[&] {
                      spinning = true;
                      while (!stop) std::this_thread::yield();
                    }});
  ASSERT_TRUE(Eventually([&] { return spinning.load(); }));
  // Well within the spin of a handler that hogs its thread for seconds.
  EXPECT_LT(HandlerDelay(ctx), 500ms);
  stop = true;
}

TEST(Scheduler, QueuedTasksOfABusyProcessorRunInParallelElsewhere) {
  Scheduler s(4);
  asio::io_context& ctx = s.Next();
  // Every task waits, without a region, until all have started: only
  // stealing or hand-overs let them meet.
  constexpr int kTasks = 4;
  std::atomic<int> started{0};
  std::atomic<int> met{0};
  std::vector<Scheduler::Task> tasks;
  for (int i = 0; i < kTasks; ++i) {
    tasks.push_back([&] {
      started.fetch_add(1);
      const auto until = Clock::now() + 5s;
      while (started.load() < kTasks && Clock::now() < until) std::this_thread::yield();
      if (started.load() == kTasks) met.fetch_add(1);
    });
  }
  SubmitFromHandler(s, ctx, std::move(tasks));
  EXPECT_TRUE(Eventually([&] { return met.load() == kTasks; }));
}

// A flood of tasks that run long without a region (requests that decode or
// compress for milliseconds each) takes at most a processor's worth of
// threads beyond the processors' own: more would only share the same CPUs,
// one new thread per stalled task. All of them still run, and the
// processors' handlers are answered meanwhile.
TEST(Scheduler, LongTasksTakeAtMostAProcessorsWorthOfThreadsMore) {
  constexpr std::size_t kProcessors = 2;
  constexpr int kTasks = 64;
  std::atomic<int> done{0};
  Scheduler s(kProcessors);
  asio::io_context& ctx = s.Next();
  std::vector<Scheduler::Task> tasks;
  for (int i = 0; i < kTasks; ++i) {
    tasks.push_back([&done] {
      const auto until = Clock::now() + 20ms;
      while (Clock::now() < until) {
      }
      done.fetch_add(1);
    });
  }
  SubmitFromHandler(s, ctx, std::move(tasks));
  std::size_t most = 0;
  const auto until = Clock::now() + 30s;
  while (done.load() < kTasks && Clock::now() < until) {
    most = std::max(most, s.Threads());
    std::this_thread::sleep_for(200us);
  }
  EXPECT_EQ(done.load(), kTasks);
  EXPECT_LE(most, 2 * kProcessors);
  EXPECT_LT(HandlerDelay(ctx), 500ms);
}

// Queues a task on a processor whose I/O handlers keep readying more for
// 2 s, as an accept loop does while a backlog of connections drains: from
// another thread, or from a handler of the stream itself (a reader's
// request among the accepts). How long the task waited.
Clock::duration WaitBehindStreamOfHandlers(bool from_stream) {
  std::promise<void> stream_done;
  std::promise<Clock::time_point> ran;
  std::atomic<bool> queue_from_stream{false};
  Clock::time_point queued;
  std::vector<Scheduler::Task> task;
  task.push_back([&] { ran.set_value(Clock::now()); });
  Scheduler s(1);
  asio::io_context& ctx = s.Next();
  const auto stream_end = Clock::now() + 2s;
  std::function<void()> next = [&] {
    if (Clock::now() >= stream_end) {
      stream_done.set_value();
      return;
    }
    if (queue_from_stream.exchange(false)) {
      queued = Clock::now();
      s.Submit(ctx, task);
    }
    std::this_thread::sleep_for(50us);
    asio::post(ctx, next);
  };
  asio::post(ctx, next);
  std::this_thread::sleep_for(100ms);
  if (from_stream) {
    queue_from_stream = true;
  } else {
    queued = Clock::now();
    s.Submit(ctx, task);
  }
  auto when = ran.get_future();
  const bool in_time = when.wait_for(5s) == std::future_status::ready;
  stream_done.get_future().wait();
  return in_time ? when.get() - queued : Clock::duration::max();
}

// The processor's tasks get their turn long before the stream ends.
TEST(Scheduler, StreamOfReadyHandlersLeavesQueuedTasksTheirTurn) {
  for (const bool from_stream : {false, true}) {
    SCOPED_TRACE(from_stream ? "queued by a handler of the stream" : "queued from another thread");
    EXPECT_LT(WaitBehindStreamOfHandlers(from_stream), 500ms);
  }
}

TEST(Scheduler, SparesRetireAfterTheIdleTime) {
  Scheduler s(1, 100ms);
  asio::io_context& ctx = s.Next();
  std::promise<void> done;
  SubmitFromHandler(s, ctx, {[&] {
                      BlockingRegion region;
                      std::this_thread::sleep_for(20ms);
                      done.set_value();
                    }});
  done.get_future().wait();
  EXPECT_TRUE(Eventually([&] { return s.Threads() == 1 && s.SpareThreads() == 0; }));
  // The processor's own thread stays.
  EXPECT_LT(HandlerDelay(ctx), 500ms);
}

TEST(Scheduler, ThreadsHaveTheSmallStack) {
  Scheduler s(1, 10s, 512 * 1024);
  std::promise<size_t> size;
  std::vector<Scheduler::Task> tasks{[&size] {
    pthread_attr_t attr;
    size_t stack = 0;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    size.set_value(stack);
  }};
  s.Submit(s.Next(), tasks);
  EXPECT_TRUE(tasks.empty());
  // Not the process default of several megabytes (a sanitizer adds its
  // own share to what was asked).
  const size_t stack = size.get_future().get();
  EXPECT_GE(stack, 512u * 1024);
  EXPECT_LT(stack, 2u * 1024 * 1024);
}

TEST(Scheduler, DestructorWaitsForQueuedAndRunningTasks) {
  std::atomic<int> ran{0};
  {
    Scheduler s(2);
    asio::io_context& ctx = s.Next();
    std::vector<Scheduler::Task> tasks;
    for (int i = 0; i < 20; ++i) {
      tasks.push_back([&ran] {
        BlockingRegion region;
        std::this_thread::sleep_for(2ms);
        ran.fetch_add(1);
      });
    }
    std::promise<void> queued;
    asio::post(ctx, [&] {
      s.Submit(ctx, tasks);
      queued.set_value();
    });
    queued.get_future().wait();
  }
  EXPECT_EQ(ran.load(), 20);
}

// A wait on a pipe of the task's own: one with a byte to read (ready), or
// an empty one whose short deadline passes; false when the answer is wrong.
bool WaitOnOwnPipe(bool ready) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  if (ready && ::write(fds[1], "x", 1) != 1) return false;
  const int got = WaitFd(fds[0], false, Clock::now() + (ready ? 2s : 300us));
  ::close(fds[0]);
  ::close(fds[1]);
  return got == (ready ? 1 : 0);
}

// Rounds of the traffic that lost wake-ups hide from: bursts of tasks from
// I/O handlers, single tasks after idle gaps, tasks that wait in regions,
// tasks that spin past the stall time and tasks set aside on the clock or
// on a descriptor, on every processor at once. Each task has its own
// deadline; any that misses it is a lost hand-off.
TEST(Scheduler, StressEveryTaskRunsWithinItsDeadline) {
  Scheduler s(4, 50ms);
  std::mt19937 rng(7);
  constexpr auto kDeadline = 2s;
  std::atomic<int> late{0};
  std::atomic<int> wrong{0};
  for (int round = 0; round < 60; ++round) {
    const int burst = 1 + static_cast<int>(rng() % 64);
    std::atomic<int> pending{0};
    std::vector<int> kinds;
    for (std::size_t p = 0; p < s.Processors(); ++p) {
      asio::io_context& ctx = s.Next();
      std::vector<Scheduler::Task> tasks;
      for (int i = 0; i < burst; ++i) {
        const unsigned kind = rng() % 16;
        pending.fetch_add(1);
        const auto queued = Clock::now();
        tasks.push_back([&, kind, queued] {
          if (Clock::now() - queued > kDeadline) late.fetch_add(1);
          if (kind == 0) {
            BlockingRegion region;
            std::this_thread::sleep_for(200us);
          } else if (kind == 1) {
            auto until = Clock::now() + 1500us;
            while (Clock::now() < until) {
            }
          } else if (kind == 2) {
            SleepUntil(Clock::now() + 200us);
          } else if (kind == 3 || kind == 4) {
            if (!WaitOnOwnPipe(kind == 3)) wrong.fetch_add(1);
          }
          pending.fetch_sub(1);
        });
      }
      SubmitFromHandler(s, ctx, std::move(tasks));
    }
    const auto until = Clock::now() + kDeadline + 1s;
    while (pending.load() > 0 && Clock::now() < until) std::this_thread::sleep_for(100us);
    ASSERT_EQ(pending.load(), 0) << "round " << round << ": tasks never ran";
    // Every few rounds let the processors and the watcher go to sleep, so
    // the next submission has to wake them.
    if (round % 5 == 4) std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(late.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace norq::runtime
