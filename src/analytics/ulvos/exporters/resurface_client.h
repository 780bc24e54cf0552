// ResurfaceClient: the HTTP logging client of the Resurface exporter. Each
// request and response pair becomes one capture message, a JSON array of
// [name, value] pairs ("request_method", "request_url",
// "request_header:<name>", "request_body", "response_code",
// "response_header:<name>", "response_body", "custom_field:<name>", "now",
// "interval"). The logging rules (ResurfaceRules) decide, before anything
// leaves the process, which details stay, which are rewritten and which
// messages are dropped; "now" and "interval" are the message's own and
// always stay.
//
// Messages are posted as newline-delimited JSON to the capture URL in the
// background. With a queue setting (even an empty list) they are appended
// to that in-memory queue instead, after the entries it was given, and
// nothing is posted; the queue keeps at most kResurfaceQueueLimit messages
// and refuses (and logs) the ones beyond. The client is disabled when it
// has no queue and the capture URL is not an http or https URL.
//
// Thread-safety: every operation may be called from any thread; Stop once.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analytics/ulvos/exporters/event_batcher.h"
#include "analytics/ulvos/exporters/resurface_rules.h"
#include "base/error.h"
#include "neturl/url.h"

namespace norq::analytics::ulvos::exporters {

// The most messages the in-memory queue holds: as many as the sender's.
inline constexpr size_t kResurfaceQueueLimit = 10000;

// Header names in canonical form to their values, in order of arrival.
using ResurfaceHeaders = std::map<std::string, std::vector<std::string>>;

struct ResurfaceRequest {
  std::string Method;
  neturl::URL URL;
  std::string URLText;
  ResurfaceHeaders Header;
  std::string Host;
  std::string Body;
  std::string RequestURI;  // the URL text when the URL has a scheme
};

struct ResurfaceResponse {
  int64_t StatusCode = 0;
  ResurfaceHeaders Header;
  std::string Body;
};

class ResurfaceClient {
 public:
  // An error when the rules do not parse. queue: none, or the queue that
  // takes the messages in place of the capture URL.
  static base::Error New(const std::string& rules, std::string url,
                         std::optional<std::vector<std::string>> queue,
                         std::unique_ptr<ResurfaceClient>* out);

  bool Enabled() const { return enabled_ && !stopped_; }
  void SendHTTPMessage(const ResurfaceResponse& resp, const ResurfaceRequest& req, int64_t nowMs,
                       int64_t intervalMs, const std::map<std::string, std::string>& custom);
  // Sends what is queued, within eventFlushTimeout; later messages are
  // refused. The messages not delivered within the time.
  size_t Stop();
  // The in-memory queue (empty without a queue setting).
  std::vector<std::string> Queue() const;

  // The details of a pair, before the rules.
  static std::vector<ResurfaceDetail> Details(const ResurfaceResponse& resp,
                                              const ResurfaceRequest& req,
                                              const std::map<std::string, std::string>& custom);
  // The capture message of the details.
  static std::string Message(const std::vector<ResurfaceDetail>& details, int64_t nowMs,
                             int64_t intervalMs);

 private:
  ResurfaceClient(std::shared_ptr<const ResurfaceRules> rules, std::string url,
                  std::optional<std::vector<std::string>> queue, bool enabled);
  void Post(const base::Context& ctx, std::vector<std::string> batch) const;

  std::shared_ptr<const ResurfaceRules> rules_;
  std::string url_;
  const bool queued_;  // messages go to queue_, not to url_
  mutable std::mutex queue_mu_;
  std::vector<std::string> queue_;
  bool enabled_;
  std::atomic<bool> stopped_{false};
  std::unique_ptr<EventBatcher> batcher_;
};

}  // namespace norq::analytics::ulvos::exporters
