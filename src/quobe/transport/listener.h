// Listener: where the RPC server gets its connections from, the library's
// counterpart of Go's net.Listener as the server uses it.
//
// Thread-safety: Init runs before any Accept; one Accept is pending at a
// time; Close may be called from any thread. The accept handler runs on an
// I/O thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "quobe/transport/conn.h"

namespace norq::quobe::transport {

using AcceptHandler = std::function<void(base::Error err, std::shared_ptr<Conn> conn)>;

class Listener {
 public:
  virtual ~Listener() = default;
  // Starts listening at address (":" and the port, or "host:port").
  virtual base::Error Init(const std::string& address) = 0;
  // Waits for the next connection and hands it, or the accept error, to done.
  virtual void Accept(AcceptHandler done) = 0;
  // Stops listening; a pending Accept ends with ErrConnClosed.
  virtual base::Error Close() = 0;
};

}  // namespace norq::quobe::transport
