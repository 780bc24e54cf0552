// Event: an auto-resetting wake-up signal for one coroutine on an I/O
// context, the library's stand-in for a Go channel receive in a select.
//
// Internal to the library (it exposes Boost.Asio). Thread-safety: Set and
// Wait must run on the context's thread; from elsewhere, post a Set.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

namespace norq::quobe::server {

class Event {
 public:
  explicit Event(boost::asio::io_context& ctx)
      : timer_(ctx, std::chrono::steady_clock::time_point::max()) {}

  void Set() {
    set_ = true;
    timer_.cancel();
  }

  // Returns once Set has been called since the last Wait returned.
  boost::asio::awaitable<void> Wait() {
    while (!set_) {
      co_await timer_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
    set_ = false;
  }

 private:
  boost::asio::steady_timer timer_;
  bool set_ = false;
};

}  // namespace norq::quobe::server
