/*
 * Shares one connect attempt among callers through a State that both they and the detached thread
 * own. Reconnect joins the running Attempt or publishes a new one; the thread then stores the
 * outcome, clears running and wakes the waiters.
 */
#include "persistent/internal/driver/mongo/reconnect_flight.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "persistent/internal/driver/mongo/context_wait.h"

namespace norq::persistent::internal::driver::mongo {

struct ReconnectFlight::State {
  struct Attempt {
    bool done = false;  // guarded by mu
    base::Error err;    // written once, before done
  };

  explicit State(std::function<base::Error()> a) : attempt(std::move(a)) {}

  const std::function<base::Error()> attempt;
  std::mutex mu;
  std::condition_variable cv;
  std::shared_ptr<Attempt> running;  // guarded by mu
};

ReconnectFlight::ReconnectFlight(std::function<base::Error()> attempt)
    : state_(std::make_shared<State>(std::move(attempt))) {}

base::Error ReconnectFlight::Reconnect(const base::Context& ctx,
                                       const std::function<bool()>& current) {
  std::shared_ptr<State::Attempt> attempt;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    attempt = state_->running;
    if (!attempt) {
      // Called with mu held, so current must not call Reconnect on this flight: the mutex is not
      // recursive.
      if (!current()) return {};
      attempt = state_->running = std::make_shared<State::Attempt>();
      auto finish = [state = state_, attempt](base::Error err) {
        {
          std::lock_guard<std::mutex> done(state->mu);
          attempt->err = std::move(err);
          attempt->done = true;
          // Cleared under the same lock that sets done, so a later asker never joins a finished
          // attempt.
          state->running.reset();
        }
        state->cv.notify_all();
      };
      try {
        std::thread([state = state_, finish]() { finish(state->attempt()); }).detach();
      } catch (const std::system_error& e) {
        // Without a thread there is no attempt: it fails at once rather
        // than leaving later askers waiting for one that never ends.
        attempt->err = base::New(std::string("error starting reconnection: ") + e.what());
        attempt->done = true;
        state_->running.reset();
      }
    }
  }
  if (!WaitReady(ctx, state_->mu, state_->cv, [&] { return attempt->done; })) {
    return EndedError(ctx);
  }
  // The caller's own pointer keeps this outcome readable after running is cleared or a newer
  // attempt has begun.
  return attempt->err;
}

}  // namespace norq::persistent::internal::driver::mongo
