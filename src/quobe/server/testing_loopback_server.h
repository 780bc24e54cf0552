// A server on loopback for the library's tests: a new listener on a free
// port, the gob codec and no error lines.
//
// Thread-safety: call from a test thread, before the server starts.
#pragma once

#include <memory>

#include "quobe/server/server.h"
#include "quobe/transport/custom_listener.h"
#include "quobe/transport/gob_codec.h"
#include "quobe/transport/logger_func.h"

namespace norq::quobe::server::testing {

// Points server at a new loopback listener on a free port, with the gob
// codec and no error lines, and returns the listener, whose port is known
// once the server has started.
inline std::shared_ptr<transport::CustomListener> UseLoopbackGobServer(Server& server) {
  auto listener = std::make_shared<transport::CustomListener>();
  server.Addr = "127.0.0.1:0";
  server.Listener = listener;
  server.Codec = std::make_shared<transport::GobCodec>();
  server.LogError = transport::NilErrorLogger;
  return listener;
}

}  // namespace norq::quobe::server::testing
