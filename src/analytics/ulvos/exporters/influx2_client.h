// The InfluxDB 2 client of the exporter: readiness, organisation and
// bucket look-ups, bucket creation, and a non-blocking write queue that
// sends line-protocol points (precision microseconds) in the background.
// Requests carry "Authorization: Token <token>".
//
// Points gather into batches of BatchSize, handed on when full and every
// FlushInterval. A batch the server refuses for now (no answer, 429 or
// 5xx) is sent again after RetryInterval times ExponentialBase to the
// power of the retries so far (at most MaxRetryInterval), up to MaxRetries
// retries and MaxRetryTime after its first try; batches wait in order, so
// later ones queue behind a batch that is being retried. Other refusals,
// and batches past those limits, are dropped. The queue holds at most
// RetryBufferLimit points: beyond it the oldest batches are dropped, so an
// outage cannot grow memory without bound. Every drop is logged with its
// number of points and counted (LostPoints); no log line carries a point,
// because points carry record values (keys, raw messages).
//
// Thread-safety: every operation may be called from several threads;
// Flush calls run one at a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "base/context.h"
#include "base/error.h"
#include "httpclient/client.h"
#include "logger/entry.h"

namespace norq::analytics::ulvos::exporters {

struct Influx2WriteOptions {
  size_t BatchSize = 5000;
  base::Duration FlushInterval = base::kMillisecond * 1000;
  base::Duration RetryInterval = base::kMillisecond * 5000;
  int MaxRetries = 5;
  size_t RetryBufferLimit = 50000;
  base::Duration MaxRetryInterval = base::kMillisecond * 125000;
  base::Duration MaxRetryTime = base::kMillisecond * 180000;
  int ExponentialBase = 2;
  base::Duration HTTPRequestTimeout = base::kSecond * 20;
};

class Influx2Client {
 public:
  // log receives the write queue's drops.
  Influx2Client(std::string addr, std::string token, ::norq::logger::Entry log,
                Influx2WriteOptions options = {});
  ~Influx2Client();
  Influx2Client(const Influx2Client&) = delete;
  Influx2Client& operator=(const Influx2Client&) = delete;

  // The "status" of GET /ready.
  base::Error Ready(const base::Context& ctx, std::string* status) const;
  base::Error FindOrganization(const base::Context& ctx, const std::string& name,
                               std::string* id) const;
  base::Error FindBucket(const base::Context& ctx, const std::string& name) const;
  // body: the bucket's JSON.
  base::Error CreateBucket(const base::Context& ctx, const std::string& body) const;

  // The write queue of one organisation and bucket.
  void SetTarget(const std::string& org, const std::string& bucket);
  void WritePoint(std::string line);
  // Sends everything queued now, retrying as above but within MaxRetryTime
  // and the context; an error says how many points were dropped and how
  // many are left queued for the background.
  base::Error Flush(const base::Context& ctx);
  // Points dropped so far.
  int64_t LostPoints() const;
  // Points neither written nor dropped yet.
  size_t QueuedPoints() const;
  // Stops the background sender; what is still queued is dropped (and
  // logged).
  void Close();

 private:
  using Clock = base::Context::Clock;
  struct Batch {
    std::string body;
    size_t points = 0;
    int retries = 0;
    Clock::time_point first, next;
  };
  base::Error Do(const base::Context& ctx, httpclient::Request req,
                 httpclient::Response* resp) const;
  // One write request; *retryable tells whether a failure may pass.
  base::Error Send(const base::Context& ctx, const std::string& body, bool* retryable) const;
  // When a failed batch may be tried again; false when it must be dropped.
  bool RetryAt(const Batch& b, Clock::time_point now, Clock::time_point* at) const;
  void HandOffLocked();
  void BoundQueueLocked();
  void DropLocked(size_t points, const std::string& why);
  void Loop();

  std::string addr_, token_;
  ::norq::logger::Entry log_;
  Influx2WriteOptions options_;
  httpclient::Client http_;
  httpclient::Client write_http_;
  base::Context ctx_;  // ends at Close
  base::CancelFunc cancel_;
  mutable std::mutex mu_;
  std::condition_variable cv_, idle_cv_;
  std::string org_, bucket_;
  Batch pending_;
  std::deque<Batch> queue_;
  size_t queued_points_ = 0;  // in queue_
  size_t out_points_ = 0;     // taken off queue_ by a send or a Flush
  int64_t lost_ = 0;
  bool sending_ = false;   // the background sender has a batch out
  bool flushing_ = false;  // a Flush owns the queue
  bool stop_ = false;
  std::thread sender_;
};

}  // namespace norq::analytics::ulvos::exporters
