#include "storage/store/side_by_side.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "logger/held_lines.h"
#include "runtime/blocking_region.h"

namespace norq::storage::store {
namespace {

// One job handed to the helpers; whoever claims it first (a helper, or
// the caller when it comes to the job) runs it.
struct SideJob {
  explicit SideJob(const std::function<base::Error()>* f) : fn(f) {}

  bool Claim() {
    bool expected = false;
    return claimed.compare_exchange_strong(expected, true);
  }

  // On a helper: runs the job holding its lines, then reports it done.
  void RunHeld() {
    {
      logger::HeldLines::Hold hold(&lines);
      try {
        result = (*fn)();
      } catch (...) {
        thrown = std::current_exception();
      }
    }
    std::lock_guard lock(mu);
    done = true;
    cv.notify_all();
  }

  void Wait() {
    std::unique_lock lock(mu);
    if (done) return;
    lock.unlock();
    runtime::BlockingRegion region;
    lock.lock();
    cv.wait(lock, [&] { return done; });
  }

  const std::function<base::Error()>* const fn;
  std::atomic<bool> claimed{false};
  base::Error result;
  std::exception_ptr thrown;
  logger::HeldLines lines;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
};

// The helper threads. A job is queued only for an idle helper (one idle
// helper per queued job), so a queued job starts at once unless the
// caller claims it first.
class SideHelpers {
 public:
  static SideHelpers& Get() {
    // Never destroyed: detached helpers wait on it until the process ends.
    static SideHelpers* helpers = new SideHelpers;
    return *helpers;
  }

  // Whether a helper will take job.
  bool Offer(std::shared_ptr<SideJob> job) {
    std::lock_guard lock(mu_);
    if (queue_.size() >= idle_) {
      if (threads_ >= kSideBySideHelpers) return false;
      try {
        std::thread([this] { Loop(); }).detach();
      } catch (const std::system_error&) {
        return false;
      }
      ++threads_;
      ++idle_;
    }
    queue_.push_back(std::move(job));
    cv_.notify_one();
    return true;
  }

 private:
  void Loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return !queue_.empty(); });
      std::shared_ptr<SideJob> job = std::move(queue_.front());
      queue_.pop_front();
      --idle_;
      lock.unlock();
      if (job->Claim()) job->RunHeld();
      job.reset();
      lock.lock();
      ++idle_;
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<SideJob>> queue_;
  size_t threads_ = 0;
  size_t idle_ = 0;
};

}  // namespace

std::vector<base::Error> RunSideBySide(const std::vector<std::function<base::Error()>>& jobs) {
  std::vector<base::Error> results(jobs.size());
  if (jobs.empty()) return results;
  std::vector<std::shared_ptr<SideJob>> side;
  for (size_t i = 1; i < jobs.size(); ++i) {
    side.push_back(std::make_shared<SideJob>(&jobs[i]));
    SideHelpers::Get().Offer(side.back());
  }
  std::exception_ptr thrown;
  try {
    results[0] = jobs[0]();
  } catch (...) {
    thrown = std::current_exception();
  }
  for (size_t i = 1; i < jobs.size(); ++i) {
    SideJob& job = *side[i - 1];
    if (job.Claim()) {
      // Not started: run here, in turn, unless an earlier job threw.
      if (thrown) continue;
      try {
        results[i] = jobs[i]();
      } catch (...) {
        thrown = std::current_exception();
      }
      continue;
    }
    job.Wait();
    job.lines.Release();
    results[i] = std::move(job.result);
    if (!thrown && job.thrown) thrown = job.thrown;
  }
  if (thrown) std::rethrow_exception(thrown);
  return results;
}

}  // namespace norq::storage::store
