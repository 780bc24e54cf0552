// ResurfaceClient: the HTTP logging client of the Resurface exporter. Each
// request and response pair becomes one capture message, a JSON array of
// [name, value] pairs ("request_method", "request_url",
// "request_header:<name>", "request_body", "response_code",
// "response_header:<name>", "response_body", "custom_field:<name>", "now",
// "interval"), posted as newline-delimited JSON to the capture URL in the
// background. The client is disabled when the capture URL is not an http
// or https URL. The rules text and the queue setting are kept as given.
//
// Thread-safety: every operation may be called from any thread; Stop once.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analytics/ulvos/event_batcher.h"
#include "base/error.h"
#include "cloud/http/url.h"

namespace norq::analytics::ulvos {

// Header names in canonical form to their values, in order of arrival.
using ResurfaceHeaders = std::map<std::string, std::vector<std::string>>;

struct ResurfaceRequest {
  std::string Method;
  cloud::http::URL URL;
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
  static base::Error New(std::string rules, std::string url, std::vector<std::string> queue,
                         std::unique_ptr<ResurfaceClient>* out);

  bool Enabled() const { return enabled_ && !stopped_; }
  void SendHTTPMessage(const ResurfaceResponse& resp, const ResurfaceRequest& req, int64_t nowMs,
                       int64_t intervalMs, const std::map<std::string, std::string>& custom);
  // Sends what is queued; later messages are refused.
  void Stop();

  // The capture message of a pair.
  static std::string Message(const ResurfaceResponse& resp, const ResurfaceRequest& req,
                             int64_t nowMs, int64_t intervalMs,
                             const std::map<std::string, std::string>& custom);

 private:
  ResurfaceClient(std::string rules, std::string url, std::vector<std::string> queue, bool enabled);
  void Post(std::vector<std::string> batch) const;

  std::string rules_;
  std::string url_;
  std::vector<std::string> queue_;
  bool enabled_;
  std::atomic<bool> stopped_{false};
  std::unique_ptr<EventBatcher> batcher_;
};

}  // namespace norq::analytics::ulvos
