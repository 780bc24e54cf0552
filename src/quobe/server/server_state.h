// The running state of a Server, shared by its accept task, connection
// tasks and request tasks, which keep it alive until they end.
//
// Internal to the library. Thread-safety: the settings are fixed before the
// first task starts; the rest is atomic or guarded as noted.
#pragma once

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "quobe/server/concurrency_limit.h"
#include "quobe/server/server.h"

namespace norq::quobe {

struct ConnControl;

struct Server::State : std::enable_shared_from_this<Server::State> {
  // Settings, defaults applied.
  std::string addr;
  HandlerFunc handler;
  std::size_t concurrency = 0;
  base::Duration flush_delay;
  std::size_t pending_responses = 0;
  std::size_t send_buffer_size = 0;
  std::size_t recv_buffer_size = 0;
  OnConnectFunc on_connect;
  std::shared_ptr<quobe::Listener> listener;
  LoggerFunc log;
  std::shared_ptr<const MessageCodec> codec;
  ConnStats* stats = nullptr;

  std::unique_ptr<ConcurrencyLimit> limit;
  std::unique_ptr<boost::asio::steady_timer> accept_retry;

  std::atomic<bool> stopping{false};

  // Counts the accept task and every connection task.
  std::mutex tasks_mu;
  std::condition_variable tasks_cv;
  std::size_t tasks = 0;
  void TaskStarted();
  void TaskEnded();
  void WaitTasks();

  // Waits until every request queued or running has given its
  // concurrency slot back, its handler done.
  void WaitRequests();

  // Live connections, so that Stop can reach them.
  std::mutex conns_mu;
  std::map<ConnControl*, std::weak_ptr<ConnControl>> conns;
};

}  // namespace norq::quobe
