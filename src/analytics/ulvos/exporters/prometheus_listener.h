// PromListener: the Prometheus exporter's scrape endpoint, a small HTTP/1.x
// server on the configured address that answers GET (and HEAD) of its path
// with the process-wide registry's exposition and 404 otherwise, one
// request per connection. Listen binds at once, so that an address in use
// is an error of the exporter's start-up rather than of a later task.
//
// One thread serves up to kPromMaxConnections connections at once, reading
// and writing each only when its socket is ready, so a slow or silent
// client holds one slot and never the others; each request has
// kPromRequestDeadline from its acceptance to the end of its answer, and
// is dropped when it runs out. While every slot is taken, new connections
// wait in the kernel's backlog. Accept errors that pass (no descriptors
// left, no memory) are waited out with a back-off, serving the open
// connections meanwhile, instead of a busy loop; any other ends the
// listener, which Failure then reports.
//
// Thread-safety: Listen once, then Serve starts the loop on its own thread;
// Failure may be called from any thread; Stop (and the destructor) may be
// called from any thread once.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "base/duration.h"
#include "base/error.h"

namespace norq::analytics::ulvos::exporters {

// A few scrapers poll one exporter (a pair of Prometheus servers, a
// federation); the rest of the slots are for clients that are slow.
inline constexpr size_t kPromMaxConnections = 64;
// A scraper gives up after its scrape timeout, 10 s by default, so an
// answer that takes longer helps no one.
inline constexpr base::Duration kPromRequestDeadline = base::kSecond * 10;
// The most bytes of a request head read; the request line is all that is
// looked at.
inline constexpr size_t kPromMaxHead = 64 * 1024;
// The back-off after an accept error that passes, as Go's HTTP server
// waits: 5 ms, doubling up to 1 s.
inline constexpr base::Duration kPromAcceptFirstDelay = base::kMillisecond * 5;
inline constexpr base::Duration kPromAcceptMaxDelay = base::kSecond;

class PromListener {
 public:
  PromListener() = default;
  ~PromListener() { Stop(); }
  PromListener(const PromListener&) = delete;
  PromListener& operator=(const PromListener&) = delete;

  // addr is "host:port" (an empty host: every interface).
  base::Error Listen(const std::string& addr, std::string path);
  // Starts the loop; onFailure runs on the loop's thread when it ends for
  // any reason but Stop.
  void Serve(std::function<void(const base::Error&)> onFailure);
  void Stop();
  int Port() const { return port_; }
  // Why the loop ended, or no error while it serves.
  base::Error Failure() const;

 private:
  struct Conn;

  void Loop(const std::function<void(const base::Error&)>& onFailure);
  // Reads or writes what the socket takes now; false when the connection
  // is done (answered, closed by the client or failed).
  bool Step(Conn& c) const;
  std::string Reply(const std::string& head) const;

  std::string path_;
  int fd_ = -1;
  int wake_fd_ = -1;  // an eventfd that Stop signals
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;  // failure_
  base::Error failure_;
  std::thread thread_;
};

}  // namespace norq::analytics::ulvos::exporters
