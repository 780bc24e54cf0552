// The Logz.io sender: events are appended to a queue file in QueueDir and
// shipped in the background every drain interval, newline-joined, in
// POSTs to "<URL>/?token=<token>" (the service's protocol carries the token
// in the query string; the diagnostic lines mask it).
//
// A drain ships the queue in bodies of at most kLogzioMaxBodyBytes, read
// from the file one body at a time, so an outage's backlog never has to
// fit in memory or in one request. A body the service could not take now
// (no answer, 408, 429, 5xx, or a status that blames the account or the
// URL) stays on disk and is sent again at the next drain, with what
// follows it; a body it refuses for its content is dropped with a
// diagnostic line, so that it cannot hold back the events behind it. An
// event that alone exceeds the body bound is refused by Send.
//
// Send reports every event it does not queue: while the disk holding the
// queue is fuller than the threshold (when watched), and when the queue
// file cannot be written (a short write is cut back off, so the file stays
// whole lines).
//
// The queue directory is made with mode 0700, and is used only when it is
// a real directory (not a link) owned by this user and closed to others,
// and when every directory above it is owned by this user or by root and
// writable by no one else (or sticky, as /tmp is): the default lies under
// the shared temporary directory under a predictable name, and whoever may
// rename a directory on the way could swap the queue for one of theirs.
//
// Thread-safety: Send may be called from several threads; the drain runs
// on the sender's own thread until the sender is destroyed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/duration.h"
#include "base/error.h"

namespace norq::analytics::ulvos::exporters {

// The most bytes one POST carries: well below the 10 MB the service's
// listener takes in one bulk request, so a large backlog leaves in several
// requests of a size the listener and the memory of both ends bear.
inline constexpr size_t kLogzioMaxBodyBytes = size_t(3) << 20;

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
  // Queues one event; an error tells that it was not queued.
  base::Error Send(std::string_view event);
  // Ships what is queued now; used by the drain and by tests. An error
  // tells of a body kept for the next drain or dropped as refused.
  base::Error Drain();

 private:
  LogzioSender() = default;
  void Loop();
  void Diag(const std::string& line) const;
  bool DiskFull() const;
  // Posts one body: no error when it was taken; *permanent tells a refusal
  // that sending it again cannot mend.
  base::Error Post(const std::string& body, bool* permanent) const;

  std::string token_;
  LogzioSenderOptions options_;
  std::string queue_file_, inflight_file_;
  std::mutex mu_;        // the queue file
  std::mutex drain_mu_;  // one drain at a time; guards inflight_offset_
  // How far into the inflight file the service has taken (or refused for
  // good) the events; a restart sends the whole file again.
  int64_t inflight_offset_ = 0;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread drainer_;
};

}  // namespace norq::analytics::ulvos::exporters
