#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "runtime/blocking_region.h"
#include "runtime/park.h"
#include "runtime/scheduler.h"
#include "runtime/task_fiber.h"

namespace norq::runtime {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;

struct SocketPair {
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
  ~SocketPair() {
    ::close(fd[0]);
    ::close(fd[1]);
  }
  int fd[2];
};

// Runs fn as a task of s and gives its result.
template <class F>
auto RunAsTask(Scheduler& s, F fn) {
  auto done = std::make_shared<std::promise<decltype(fn())>>();
  auto result = done->get_future();
  std::vector<Scheduler::Task> tasks{[done, fn] { done->set_value(fn()); }};
  s.Submit(s.Next(), tasks);
  EXPECT_EQ(result.wait_for(10s), std::future_status::ready);
  return result.get();
}

TEST(SchedulerPark, SleepingTasksLeaveTheirThreadToTheOthers) {
  // One processor: 200 tasks that each block a thread for 300 ms would
  // need 200 threads; set aside, they share the one.
  Scheduler s(1);
  constexpr int kTasks = 200;
  std::atomic<int> asleep{0};
  std::atomic<int> woke{0};
  std::atomic<std::size_t> most_threads{0};
  std::vector<Scheduler::Task> tasks;
  for (int i = 0; i < kTasks; ++i) {
    tasks.push_back([&] {
      asleep.fetch_add(1);
      SleepUntil(Clock::now() + 300ms);
      woke.fetch_add(1);
    });
  }
  s.Submit(s.Next(), tasks);
  const auto until = Clock::now() + 10s;
  while (woke.load() < kTasks && Clock::now() < until) {
    most_threads = std::max(most_threads.load(), s.Threads());
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(woke.load(), kTasks);
  EXPECT_EQ(asleep.load(), kTasks);
  // A few more than the one may come: the watcher gives a thread of its
  // own to a task that is slow to start (a new stack, a sanitizer).
  EXPECT_LT(most_threads.load(), 20u);
}

TEST(SchedulerPark, WaitOnADescriptorEndsWhenItIsReadyOrAtItsDeadline) {
  Scheduler s(2);
  SocketPair pair;
  // Nothing to read: the deadline ends the wait.
  const auto started = Clock::now();
  EXPECT_EQ(RunAsTask(s, [&] { return WaitFd(pair.fd[0], false, Clock::now() + 50ms); }), 0);
  EXPECT_GE(Clock::now() - started, 50ms);
  // A past deadline with nothing ready: at once.
  EXPECT_EQ(RunAsTask(s, [&] { return WaitFd(pair.fd[0], false, Clock::now() - 1s); }), 0);
  // Writable at once.
  EXPECT_EQ(RunAsTask(s, [&] { return WaitFd(pair.fd[0], true, Clock::time_point::max()); }), 1);
  // Readable once the peer writes, with no deadline.
  std::thread writer([&] {
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(::write(pair.fd[1], "x", 1), 1);
  });
  EXPECT_EQ(RunAsTask(s, [&] { return WaitFd(pair.fd[0], false, Clock::time_point::max()); }), 1);
  writer.join();
  // A hang-up counts as ready: the next read tells.
  ::shutdown(pair.fd[1], SHUT_WR);
  char buf[2];
  EXPECT_EQ(::read(pair.fd[0], buf, sizeof buf), 1);
  EXPECT_EQ(RunAsTask(s, [&] { return WaitFd(pair.fd[0], false, Clock::now() + 5s); }), 1);
}

TEST(SchedulerPark, WaitsBlockThePlainWayInARegionAndOffTheScheduler) {
  Scheduler s(1);
  SocketPair pair;
  EXPECT_EQ(RunAsTask(s,
                      [&] {
                        BlockingRegion region;
                        return WaitFd(pair.fd[0], false, Clock::now() + 20ms);
                      }),
            0);
  EXPECT_EQ(WaitFd(pair.fd[0], true, Clock::now() + 1s), 1);
  EXPECT_EQ(WaitFd(pair.fd[0], false, Clock::now() + 20ms), 0);
  const auto started = Clock::now();
  SleepUntil(started + 20ms);
  EXPECT_GE(Clock::now() - started, 20ms);
}

TEST(SchedulerPark, SetAsideTaskDoesNotHoldUpItsProcessor) {
  std::promise<void> parked;
  std::atomic<bool> resumed{false};
  std::vector<Scheduler::Task> first{[&] {
    parked.set_value();
    SleepUntil(Clock::now() + 500ms);
    resumed = true;
  }};
  // Declared last, so that its destructor waits for the sleeping task
  // before what the task writes goes out of scope.
  Scheduler s(1);
  s.Submit(s.Next(), first);
  parked.get_future().wait();
  // The next task runs while the first sleeps. (How few threads that takes
  // is shown with many sleepers above: here a loaded machine may make the
  // first task slow enough to get a thread of its own.)
  EXPECT_FALSE(RunAsTask(s, [&] { return resumed.load(); }));
}

TEST(SchedulerPark, DestructorWaitsForSetAsideTasks) {
  std::atomic<int> ran{0};
  {
    Scheduler s(2);
    std::vector<Scheduler::Task> tasks;
    for (int i = 0; i < 20; ++i) {
      tasks.push_back([&ran] {
        SleepUntil(Clock::now() + 50ms);
        ran.fetch_add(1);
      });
    }
    s.Submit(s.Next(), tasks);
  }
  EXPECT_EQ(ran.load(), 20);
}

TEST(SchedulerPark, UserSlotStaysWithItsTaskAcrossWaits) {
  // Tasks that park, and that block their thread until the watcher hands
  // their processor on, resume where the thread's other tasks ran: each
  // must still find its own word, and none another's.
  Scheduler s(2);
  constexpr int kTasks = 64;
  int marks[kTasks];
  std::atomic<int> kept{0};
  std::vector<Scheduler::Task> tasks;
  for (int i = 0; i < kTasks; ++i) {
    tasks.push_back([&, i] {
      TaskFiber* f = TaskFiber::Current();
      f->user_slot = &marks[i];
      for (int round = 0; round < 3; ++round) {
        SleepUntil(Clock::now() + std::chrono::microseconds(100 * (i % 7)));
        if (i % 4 == 0) {
          BlockingRegion region;
          std::this_thread::sleep_for(200us);
        }
      }
      if (TaskFiber::Current() == f && f->user_slot == &marks[i]) kept.fetch_add(1);
      f->user_slot = nullptr;
    });
  }
  s.Submit(s.Next(), tasks);
  const auto until = Clock::now() + 10s;
  while (kept.load() < kTasks && Clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(kept.load(), kTasks);
}

}  // namespace
}  // namespace norq::runtime
