/*
 * Checks that jobs run at the same time by RunSideBySide still look sequential to the caller, in
 * their results, their log lines and a thrown exception. SideLog collects the messages of a logger
 * in the order they are put out, and the tests compare that order with the order of the jobs. The
 * first test forces an overlap with a barrier, the second makes a middle job throw, and the third
 * nests calls from many threads so that jobs compete for the helpers.
 */
#include "storage/store/side_by_side.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "logger/logger.h"

namespace norq::storage::store {
namespace {

using namespace std::chrono_literals;

// A logger of the test's own whose lines are kept as their messages.
class SideLog {
 public:
  SideLog() {
    logger_.SetLevel(logger::Level::kInfo);
    logger_.SetTerminal(false);
    logger_.SetOutput([this](std::string_view line) {
      // Keeps only the message, which ends the line. The 5 taken off are the 4 characters of
      // "msg=" and the closing newline: "msg=abc" plus newline has 8 characters, and 8 - 0 - 5
      // leaves the 3 of "abc".
      const size_t at = line.find("msg=");
      std::lock_guard lock(mu_);
      lines_.emplace_back(line.substr(at + 4, line.size() - at - 5));
    });
  }
  void Info(const std::string& message) const { logger_.Info(message); }
  // Returns a copy made under the lock, so the caller can walk it without holding mu_.
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  logger::Logger logger_;
  std::mutex mu_;
  std::vector<std::string> lines_;
};

TEST(SideBySideTest, ResultsAndLinesComeBackInTheJobsOrder) {
  SideLog log;
  // Later jobs finish first, and none may finish before every job has
  // started: the jobs run at once, yet read as if one after another.
  constexpr int kJobs = 4;
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  bool allStarted = false;
  std::vector<std::function<base::Error()>> jobs;
  for (int i = 0; i < kJobs; ++i) {
    jobs.push_back([&, i]() -> base::Error {
      log.Info("start-" + std::to_string(i));
      {
        // A barrier: the last job to arrive wakes the others. The limit of 5 seconds turns jobs
        // run one by one into a failed check instead of a hang.
        std::unique_lock lock(mu);
        if (++started == kJobs) cv.notify_all();
        cv.wait_for(lock, 5s, [&] { return started == kJobs; });
        // Written by job 0 alone, and read only after RunSideBySide has returned.
        if (started == kJobs && i == 0) allStarted = true;
      }
      // Job 0 sleeps 40 ms and job 3 only 10 ms, so they tend to end in the reverse of their
      // order.
      std::this_thread::sleep_for(std::chrono::milliseconds(10 * (kJobs - i)));
      log.Info("end-" + std::to_string(i));
      if (i % 2 == 1) return base::New("job " + std::to_string(i) + " failed");
      return {};
    });
  }
  const std::vector<base::Error> results = RunSideBySide(jobs);
  EXPECT_TRUE(allStarted);
  ASSERT_EQ(results.size(), size_t(kJobs));
  EXPECT_FALSE(results[0]);
  EXPECT_EQ(results[1].Message(), "job 1 failed");
  EXPECT_FALSE(results[2]);
  EXPECT_EQ(results[3].Message(), "job 3 failed");
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"start-0", "end-0", "start-1", "end-1",
                                                   "start-2", "end-2", "start-3", "end-3"}));
  EXPECT_TRUE(RunSideBySide({}).empty());
}

TEST(SideBySideTest, AThrowingJobIsRethrownAfterTheStartedOnesEnd) {
  std::atomic<int> ended{0};
  std::vector<std::function<base::Error()>> jobs = {
      [&]() -> base::Error {
        // The first job runs on the caller, so this sleep gives helpers time to start the other
        // two before the caller gets to them.
        std::this_thread::sleep_for(20ms);
        ++ended;
        return {};
      },
      []() -> base::Error { throw std::runtime_error("writer broke"); },
      [&]() -> base::Error {
        std::this_thread::sleep_for(20ms);
        ++ended;
        return {};
      },
  };
  EXPECT_THROW(RunSideBySide(jobs), std::runtime_error);
  const int seen = ended.load();
  std::this_thread::sleep_for(60ms);
  // Nothing of the call runs on after it.
  EXPECT_EQ(ended.load(), seen);
  // Job 0 ends in any case. The third job counts only if a helper had started it before the caller
  // saw the exception, so both 1 and 2 are right.
  EXPECT_GE(seen, 1);
}

// Many callers at once, more than there are helpers, each job running
// jobs of its own: every caller gets its own results and its own lines in
// order, whichever thread ran them.
TEST(SideBySideTest, ConcurrentNestedCallersEachKeepTheirOrder) {
  SideLog log;
  // 12 callers offer 3 jobs each besides their first, 36 in all against 32 helpers, and the nested
  // calls offer more, so some jobs fall back to their caller.
  constexpr int kCallers = 12;
  constexpr int kOuter = 4;
  constexpr int kInner = 3;
  std::vector<std::string> faults;
  std::mutex faultsMu;
  auto caller = [&](int c) {
    // Ends after 40 rounds or 300 ms, whichever comes first; the deadline is looked at between
    // rounds, so a round is never cut short.
    const auto deadline = std::chrono::steady_clock::now() + 300ms;
    for (int round = 0; round < 40 && std::chrono::steady_clock::now() < deadline; ++round) {
      std::vector<std::function<base::Error()>> outer;
      for (int o = 0; o < kOuter; ++o) {
        // The indices are captured by value, because they change or are gone by the time the job
        // runs; the shared log is captured by reference.
        outer.push_back([&, c, o]() -> base::Error {
          std::vector<std::function<base::Error()>> inner;
          for (int i = 0; i < kInner; ++i) {
            inner.push_back([&, c, o, i]() -> base::Error {
              // Numbers a caller's jobs 0 to 11 across both levels: caller 7 with o = 2 and i = 1
              // gives "7.7".
              const std::string tag = std::to_string(c) + "." + std::to_string(o * kInner + i);
              log.Info(tag);
              // One inner job of three sleeps, so jobs of the same call end at uneven times.
              if ((o + i) % 3 == 0) std::this_thread::sleep_for(200us);
              return base::New(tag);
            });
          }
          std::string joined;
          for (const base::Error& err : RunSideBySide(inner)) joined += err.Message() + ";";
          return base::New(joined);
        });
      }
      const std::vector<base::Error> results = RunSideBySide(outer);
      std::string got;
      for (const base::Error& err : results) got += err.Message();
      std::string want;
      for (int n = 0; n < kOuter * kInner; ++n) {
        want += std::to_string(c) + "." + std::to_string(n) + ";";
      }
      if (got != want) {
        std::lock_guard lock(faultsMu);
        faults.push_back(got);
      }
    }
  };
  std::vector<std::thread> threads;
  for (int c = 0; c < kCallers; ++c) threads.emplace_back(caller, c);
  for (std::thread& t : threads) t.join();
  // The message is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(faults.empty()) << faults.front();

  // Each caller's lines, taken out of the shared log, run 0..n-1 round
  // after round.
  std::vector<int> next(kCallers, 0);
  for (const std::string& line : log.Lines()) {
    const size_t dot = line.find('.');
    const int c = std::stoi(line.substr(0, dot));
    const int n = std::stoi(line.substr(dot + 1));
    ASSERT_EQ(n, next[c]) << "caller " << c;
    // After 11 the next number is 0 again, the start of the caller's next round.
    next[c] = (n + 1) % (kOuter * kInner);
  }
  // Zero means that the caller's last round was logged in full.
  for (int c = 0; c < kCallers; ++c) EXPECT_EQ(next[c], 0) << "caller " << c;
}

}  // namespace
}  // namespace norq::storage::store
