// The tasks of one server connection: the connection task (hook,
// compression byte, then reader and writer until either ends), the reader
// that decodes requests and starts a request task for each, the request
// task on the connection's processor (scheduler.h), and the writer that
// encodes and flushes the finished responses.
//
// Internal to the library. Thread-safety: everything of a connection runs
// on the thread that owns its processor, except the request tasks, which
// may end on another thread (after a hand-over or a steal) and reach the
// connection only through the response queue and posted work.
#pragma once

#include <memory>

#include "quobe/server/server_state.h"
#include "quobe/transport/conn.h"

namespace norq::quobe::server {

// What Stop needs to reach a connection in any phase; used on the
// connection's I/O thread.
struct ConnControl {
  boost::asio::io_context* context = nullptr;  // fixed; any thread may read it
  std::shared_ptr<transport::Conn> conn;
  std::function<void()> stop;  // set once the reader and writer run
  bool stopped = false;
};

// Starts the connection task for conn on its I/O thread. The task counts
// itself in state's tasks.
void StartConnection(std::shared_ptr<Server::State> state, std::shared_ptr<transport::Conn> conn);

// Closes the connection behind ctl and stops its tasks. Call on the
// connection's I/O thread.
void StopConnection(ConnControl& ctl);

}  // namespace norq::quobe::server
