// MoesifClient: the client of the Moesif event API that the Moesif
// exporter needs: events queued and posted in batches (JSON arrays) to
// "/v1/events/batch", the application configuration fetched from
// "/v1/config", and the configuration version ("X-Moesif-Config-Etag")
// that the service reported with its latest batch reply. Requests carry
// the application ID in "X-Moesif-Application-Id".
//
// Thread-safety: every operation may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/ulvos/exporters/event_batcher.h"
#include "base/error.h"
#include "httpclient/client.h"

namespace norq::analytics::ulvos::exporters {

inline constexpr const char kMoesifDefaultEndpoint[] = "https://api.moesif.net";

class MoesifClient {
 public:
  // Numbers of 0 (or less) take the defaults 10000, 200 and 2 seconds; an
  // empty endpoint the service's public one.
  MoesifClient(std::string applicationID, std::string endpoint, int64_t eventQueueSize,
               int64_t batchSize, int64_t timerWakeupSeconds);

  base::Error QueueEvent(std::string eventJSON);
  base::Error GetAppConfig(const base::Context& ctx, httpclient::Response* resp) const;
  std::string GetETag() const;
  // Sends what is queued, within eventFlushTimeout; the events not
  // delivered within it.
  size_t Flush() { return batcher_->Flush(); }

 private:
  void Send(const base::Context& ctx, std::vector<std::string> batch);

  std::string applicationID_;
  std::string endpoint_;
  mutable std::mutex mu_;
  std::string etag_;
  std::unique_ptr<EventBatcher> batcher_;  // last: its sender uses the fields above
};

}  // namespace norq::analytics::ulvos::exporters
