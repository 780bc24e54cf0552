// Request coalescing per key, with the semantics of Go's
// singleflight.Group.Do: while a call for a key runs, callers with the same
// key wait for it and share its result instead of running their own; once
// it has finished the key is forgotten, so the next caller runs afresh.
//
// Shared results are handed out read-only (shared_ptr<const T>): every
// caller of one flight sees the same object. A call that throws makes every
// caller of its flight rethrow the same exception.
//
// Thread-safety: Do may be called from any thread at the same time. The
// function runs on the thread of the first caller.
#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/error.h"

namespace norq::base {

template <class T>
class SingleFlight {
 public:
  struct Result {
    std::shared_ptr<const T> value;
    Error err;
    // Whether the result went to more than one caller.
    bool shared = false;
  };

  SingleFlight() = default;
  SingleFlight(const SingleFlight&) = delete;
  SingleFlight& operator=(const SingleFlight&) = delete;

  // fn: () -> std::pair<T, Error>. Its value is kept even beside an error,
  // as Go returns both.
  template <class F>
  Result Do(const std::string& key, F&& fn) {
    std::unique_lock lock(mu_);
    if (auto it = calls_.find(key); it != calls_.end()) {
      std::shared_ptr<Call> call = it->second;
      ++call->duplicates;
      lock.unlock();
      const Outcome& outcome = call->outcome.get();
      return Result{outcome.value, outcome.err, true};
    }
    auto call = std::make_shared<Call>();
    std::promise<Outcome> promise;
    call->outcome = promise.get_future().share();
    calls_.emplace(key, call);
    lock.unlock();

    std::exception_ptr thrown;
    Outcome outcome;
    try {
      std::pair<T, Error> got = std::forward<F>(fn)();
      outcome.value = std::make_shared<const T>(std::move(got.first));
      outcome.err = std::move(got.second);
    } catch (...) {
      thrown = std::current_exception();
    }

    lock.lock();
    calls_.erase(key);
    bool shared = call->duplicates > 0;
    lock.unlock();
    if (thrown) {
      promise.set_exception(thrown);
      std::rethrow_exception(thrown);
    }
    promise.set_value(outcome);
    return Result{outcome.value, outcome.err, shared};
  }

 private:
  struct Outcome {
    std::shared_ptr<const T> value;
    Error err;
  };
  struct Call {
    std::shared_future<Outcome> outcome;
    int duplicates = 0;  // guarded by mu_
  };

  std::mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<Call>> calls_;
};

}  // namespace norq::base
