// PromListener: the Prometheus exporter's scrape endpoint, a small HTTP/1.x
// server on the configured address that answers GET (and HEAD) of its path
// with the process-wide registry's exposition and 404 otherwise, one
// request per connection. Listen binds at once, so that an address in use
// is an error of the exporter's start-up rather than of a later task.
//
// Thread-safety: Listen once, then Serve runs the accept loop on its own
// thread; Stop (and the destructor) may be called from any thread once.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "base/error.h"

namespace norq::analytics::ulvos {

class PromListener {
 public:
  PromListener() = default;
  ~PromListener() { Stop(); }
  PromListener(const PromListener&) = delete;
  PromListener& operator=(const PromListener&) = delete;

  // addr is "host:port" (an empty host: every interface).
  base::Error Listen(const std::string& addr, std::string path);
  // Starts the accept loop; onFailure runs on that thread when it ends for
  // any reason but Stop.
  void Serve(std::function<void(const base::Error&)> onFailure);
  void Stop();
  int Port() const { return port_; }

 private:
  void Loop(std::function<void(const base::Error&)> onFailure);
  void Answer(int conn) const;

  std::string path_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace norq::analytics::ulvos
