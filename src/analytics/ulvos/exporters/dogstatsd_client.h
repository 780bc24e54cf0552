// A DogStatsD client: histogram samples as datagrams of the published
// DogStatsD protocol ("<namespace><name>:<value>|h|@<rate>|#<tags>"), over
// UDP ("host:port") or a Unix-domain datagram socket ("unix:///path"). An
// empty address falls back to DD_AGENT_HOST (and DD_DOGSTATSD_PORT, 8125
// by default). A rate below 1 samples: only that share of the calls sends.
// With more than one message per payload, samples are joined by line feeds
// into one datagram, sent when full, by a background flush every 100 ms,
// and by Flush; the failures of the background flush are kept for
// TakeBackgroundFailure. Characters of tags that would end a tag, a
// section or the sample ("|", ",", CR, LF, NUL) are sent as "_".
//
// Thread-safety: Histogram and Flush may be called from several threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"

namespace norq::analytics::ulvos::exporters {

struct DogStatsdClientOptions {
  int MaxMessagesPerPayload = 1;
  // Write time-out of Unix-domain-socket sends; 0: none.
  int UDSWriteTimeoutSeconds = 0;
};

class DogStatsdClient {
 public:
  ~DogStatsdClient();
  static base::Error New(const std::string& address, const DogStatsdClientOptions& options,
                         std::unique_ptr<DogStatsdClient>* out);

  // Set before the first sample.
  std::string Namespace;
  std::vector<std::string> Tags;  // global tags, sent with every sample

  base::Error Histogram(const std::string& name, double value, const std::vector<std::string>& tags,
                        double rate);
  base::Error Flush();
  // The failures of background flushes since the last call (their count
  // and the first error), or no error; each failure dropped a payload.
  base::Error TakeBackgroundFailure();

 private:
  DogStatsdClient() = default;
  base::Error Send(const std::string& payload);
  void FlushLoop();

  int fd_ = -1;
  DogStatsdClientOptions options_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::vector<std::string> pending_;
  int64_t background_failures_ = 0;
  base::Error background_error_;
  std::thread flusher_;
};

}  // namespace norq::analytics::ulvos::exporters
