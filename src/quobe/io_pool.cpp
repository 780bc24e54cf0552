#include "quobe/io_pool.h"

#include <algorithm>

namespace norq::quobe {

IoPool::IoPool(std::size_t threads) {
  threads = std::max<std::size_t>(threads, 1);
  for (std::size_t i = 0; i < threads; ++i) {
    contexts_.push_back(std::make_unique<boost::asio::io_context>(1));
    guards_.emplace_back(contexts_.back()->get_executor());
  }
  for (auto& ctx : contexts_) {
    threads_.emplace_back([c = ctx.get()] { c->run(); });
  }
}

IoPool::~IoPool() {
  guards_.clear();
  for (auto& ctx : contexts_) ctx->stop();
  for (auto& t : threads_) t.join();
}

IoPool& IoPool::Default() {
  // A few threads keep I/O off the handlers' threads; more than four buy
  // nothing for a server whose work is in its handlers and codecs. Never
  // destroyed: tasks of the process may still run while statics are torn
  // down.
  static IoPool* pool =
      new IoPool(std::clamp<unsigned>(std::thread::hardware_concurrency() / 2, 2, 4));
  return *pool;
}

boost::asio::io_context& IoPool::Next() {
  return *contexts_[next_.fetch_add(1, std::memory_order_relaxed) % contexts_.size()];
}

}  // namespace norq::quobe
