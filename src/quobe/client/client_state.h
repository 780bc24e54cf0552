// Client::State: what the client's public calls and its connection tasks
// share: the settings with defaults applied, the request queue and the
// stop mark, all under one mutex whose condition variable wakes writers,
// connection tasks and the pause between dials alike.
//
// Internal to the library. Thread-safety: fields below mu are guarded by
// it; the rest is fixed after Start.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quobe/client/client.h"

namespace norq::quobe::client {

struct Client::State {
  std::string addr;
  std::size_t pending_requests = 0;
  base::Duration flush_delay;
  bool compress = true;
  std::size_t send_buffer_size = 0;
  std::size_t recv_buffer_size = 0;
  transport::OnConnectFunc on_connect;
  DialFunc dial;
  transport::LoggerFunc log;
  transport::ConnStats* stats = nullptr;
  ReadySignal* ready = nullptr;

  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::shared_ptr<AsyncResult>> queue;
  bool stopping = false;

  std::vector<std::thread> slots;
};

// The connection task of one slot: dials, serves and dials again until the
// client stops. A dial in flight when the client stops keeps state alive
// until it returns.
void RunClientSlot(const std::shared_ptr<Client::State>& state);

}  // namespace norq::quobe::client
