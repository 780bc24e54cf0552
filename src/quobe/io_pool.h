// IoPool: the small, process-wide pool of I/O threads on which the RPC
// library's sockets, timers and coroutines run. Each thread runs its own
// io_context, and each connection is bound to one of them, so everything a
// connection does happens on one thread and needs no lock.
//
// Internal to the library (it exposes Boost.Asio). Thread-safety: Default
// and Next are safe to call from any thread. The pool is made on first use
// and lives until the process ends.
#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <thread>
#include <vector>

namespace norq::quobe {

class IoPool {
 public:
  explicit IoPool(std::size_t threads);
  IoPool(const IoPool&) = delete;
  IoPool& operator=(const IoPool&) = delete;
  ~IoPool();

  static IoPool& Default();

  // The io_context for the next connection, chosen round robin.
  boost::asio::io_context& Next();

 private:
  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  std::vector<WorkGuard> guards_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> next_{0};
};

}  // namespace norq::quobe
