#include "quobe/client/client_result.h"

#include <tuple>

#include "runtime/blocking_region.h"

namespace norq::quobe::client {

AsyncResult::AsyncResult(transport::Value request, bool wants_reply, Unpacker unpack)
    : request_(std::move(request)),
      wants_reply_(wants_reply),
      unpack_(std::move(unpack)),
      queued_at_(transport::Clock::now()) {}

void AsyncResult::Complete(transport::Value response, base::Error err) {
  if (unpack_) std::tie(response, err) = unpack_(std::move(response), std::move(err));
  {
    std::lock_guard lock(mu_);
    if (done_) return;
    Response = std::move(response);
    Error = std::move(err);
    done_ = true;
  }
  cv_.notify_all();
}

bool AsyncResult::WaitUntil(transport::Clock::time_point deadline) {
  {
    std::lock_guard lock(mu_);
    if (done_) return true;
  }
  // A caller on a scheduler thread lets its processor go on meanwhile: the
  // reply may have to come through that very processor's I/O.
  runtime::BlockingRegion region;
  std::unique_lock lock(mu_);
  return cv_.wait_until(lock, deadline, [this] { return done_; });
}

bool AsyncResult::Done() const {
  std::lock_guard lock(mu_);
  return done_;
}

}  // namespace norq::quobe::client
