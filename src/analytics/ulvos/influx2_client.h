// The InfluxDB 2 client of the exporter: readiness, organisation and
// bucket look-ups, bucket creation, and a non-blocking write queue that
// sends line-protocol points (precision microseconds) in batches of 5000
// or every second in the background, and on Flush. Requests carry
// "Authorization: Token <token>". Points a send loses after the HTTP
// client's retries are counted; the count is reported by Flush's error and
// by LostPoints.
//
// Thread-safety: every operation may be called from several threads.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "base/context.h"
#include "base/error.h"
#include "cloud/http/client.h"

namespace norq::analytics::ulvos {

class Influx2Client {
 public:
  Influx2Client(std::string addr, std::string token);
  ~Influx2Client();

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
  base::Error Flush();
  int64_t LostPoints() const;
  void Close();

 private:
  base::Error Do(const base::Context& ctx, cloud::http::Request req,
                 cloud::http::Response* resp) const;
  base::Error Send(const std::string& body);
  void Loop();

  std::string addr_, token_;
  cloud::http::Client http_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string org_, bucket_;
  std::string pending_;
  size_t pending_points_ = 0;
  int64_t lost_ = 0;
  bool stop_ = false;
  std::thread flusher_;
};

}  // namespace norq::analytics::ulvos
