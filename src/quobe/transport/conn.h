// Conn: one asynchronous, full-duplex byte stream to an RPC peer, the
// library's counterpart of Go's net.Conn.
//
// A connection belongs to one I/O thread. ReadSome, WriteAll and the
// deadline setters must be called on that thread (from a completion handler
// or through Dispatch); their completion handlers run there too. At most one
// read and one write may be pending at a time, and the connection object
// must stay alive until they complete. Close, Dispatch and the
// address getters are safe to call from any thread. Wrappers (slot counting,
// idle time-out, replay of preamble bytes) pass every operation they do not
// change to the connection inside them.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/io_errors.h"

namespace boost::asio {
class io_context;
}

namespace norq::quobe::transport {

// os.ErrDeadlineExceeded: a read or write deadline passed.
extern const base::Error ErrDeadlineExceeded;
// net.ErrClosed: the operation ran on, or was cut short by, a closed
// connection.
extern const base::Error ErrConnClosed;

using Clock = std::chrono::steady_clock;
// A point in time after which pending and later operations fail with
// ErrDeadlineExceeded; no value means no deadline.
using Deadline = std::optional<Clock::time_point>;
// Completion of a read or write: the error (nil on success) and the number
// of bytes transferred, which may be above 0 even when err is set.
using IoHandler = std::function<void(base::Error err, std::size_t n)>;

class Conn {
 public:
  virtual ~Conn() = default;

  // Reads at least one byte (or fails) into [buf, buf+len), len > 0. buf
  // must stay valid until the handler runs. base::ErrEOF: the peer closed
  // its side; a read that ends with it may still have delivered bytes.
  virtual void ReadSome(char* buf, std::size_t len, IoHandler done) = 0;
  // Writes all of [buf, buf+len); buf must stay valid until the handler runs.
  virtual void WriteAll(const char* buf, std::size_t len, IoHandler done) = 0;

  virtual base::Error SetReadDeadline(Deadline d) = 0;
  virtual base::Error SetWriteDeadline(Deadline d) = 0;
  base::Error SetDeadline(Deadline d) {
    if (auto err = SetReadDeadline(d)) return err;
    return SetWriteDeadline(d);
  }

  // Closes the connection; pending operations end with ErrConnClosed. Safe
  // to call more than once and from any thread.
  virtual base::Error Close() = 0;

  // The peer's address as "ip:port" (IPv6 in brackets), and the local one.
  virtual std::string RemoteAddr() const = 0;
  virtual std::string LocalAddr() const = 0;
  // The peer's IP address without the port, or no value when the peer is
  // not reached over TCP.
  virtual std::optional<std::string> RemoteTCPIP() const = 0;

  // The I/O context that owns this connection; the RPC server runs the
  // connection's tasks on it.
  virtual boost::asio::io_context& Context() = 0;
  // Runs fn on the connection's I/O thread.
  void Dispatch(std::function<void()> fn);
};

}  // namespace norq::quobe::transport
