// The Logz.io sender: events are appended to a queue file in QueueDir and
// shipped in the background every drain interval, newline-joined, in one
// POST to "<URL>/?token=<token>" (the service's protocol carries the token
// in the query string; the diagnostic lines mask it). A batch the service
// does not take stays on disk and is sent again at the next drain. While
// the disk holding the queue is fuller than the threshold (when watched),
// new events are dropped and counted in the diagnostics.
//
// The queue directory is made with mode 0700, and one that already exists
// is used only when it is a real directory (not a link) owned by this user
// and closed to others: the default lies under the shared temporary
// directory under a predictable name.
//
// Thread-safety: Send may be called from several threads; the drain runs
// on the sender's own thread until the sender is destroyed.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/duration.h"
#include "base/error.h"

namespace norq::analytics::ulvos {

struct LogzioSenderOptions {
  bool CheckDiskSpace = true;
  int64_t DiskThreshold = 98;
  base::Duration DrainInterval = base::kSecond * 3;
  FILE* Debug = nullptr;  // diagnostic lines; null: none
  std::string QueueDir;
  std::string URL;
};

class LogzioSender {
 public:
  ~LogzioSender();
  static base::Error New(const std::string& token, const LogzioSenderOptions& options,
                         std::unique_ptr<LogzioSender>* out);
  // Queues one event (dropped while the disk is full).
  void Send(std::string_view event);
  // Ships what is queued now; used by the drain and by tests.
  base::Error Drain();

 private:
  LogzioSender() = default;
  void Loop();
  void Diag(const std::string& line) const;
  bool DiskFull() const;

  std::string token_;
  LogzioSenderOptions options_;
  std::string queue_file_, inflight_file_;
  std::mutex mu_;        // the queue file
  std::mutex drain_mu_;  // one drain at a time
  std::condition_variable cv_;
  bool stop_ = false;
  int64_t dropped_ = 0;
  std::thread drainer_;
};

}  // namespace norq::analytics::ulvos
