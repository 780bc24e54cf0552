// The running state of a Server, shared by its accept task, connection
// tasks and request tasks, which keep it alive until they end.
//
// Internal to the library. Thread-safety: the settings are fixed before the
// first task starts; the rest is atomic or guarded as noted.
#pragma once

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "quobe/server/concurrency_limit.h"
#include "quobe/server/server.h"

namespace norq::quobe::server {

struct ConnControl;

struct Server::State : std::enable_shared_from_this<Server::State> {
  // Settings, defaults applied.
  std::string addr;
  HandlerFunc handler;
  std::size_t concurrency = 0;
  base::Duration flush_delay;
  std::size_t pending_responses = 0;
  std::chrono::steady_clock::duration answers_not_taken_limit{};
  std::size_t send_buffer_size = 0;
  std::size_t recv_buffer_size = 0;
  transport::OnConnectFunc on_connect;
  std::shared_ptr<transport::Listener> listener;
  transport::LoggerFunc log;
  std::shared_ptr<const transport::MessageCodec> codec;
  transport::ConnStats* stats = nullptr;

  TenantFunc tenant;

  std::unique_ptr<ConcurrencyLimit> limit;
  // When a request last got its concurrency slot (steady clock ticks).
  std::atomic<int64_t> last_start{0};
  void NoteStart() {
    last_start.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                     std::memory_order_relaxed);
  }

  // What connections whose clients have not logged in hold together:
  // bytes of unfinished messages, and estimated bytes of decoded requests
  // in flight (peer_bounds.h).
  std::atomic<std::size_t> strangers_buffered{0};
  std::atomic<std::size_t> strangers_decoded{0};

  // Slots lent now by each tenant's handlers (released_slot.h). Entries
  // are made at a tenant's first login seen and kept: there are as many as
  // tenants, and connections keep pointers to them.
  std::atomic<std::size_t>* TenantLent(const std::string& tenant);
  std::mutex tenants_mu;
  std::map<std::string, std::unique_ptr<std::atomic<std::size_t>>, std::less<>> tenants_lent;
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

}  // namespace norq::quobe::server
