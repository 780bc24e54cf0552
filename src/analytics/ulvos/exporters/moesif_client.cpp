/*
 * Queues events as JSON text and posts them in batches when the batcher calls back. The
 * constructor ties an EventBatcher to Send, and an accepted batch's reply may name a configuration
 * version, which GetETag hands out. mu_ guards that version alone; the constructor sets the other
 * fields and no method here changes them.
 */
#include "analytics/ulvos/exporters/moesif_client.h"

#include "analytics/logger/log.h"

namespace norq::analytics::ulvos::exporters {

MoesifClient::MoesifClient(std::string applicationID, std::string endpoint, int64_t eventQueueSize,
                           int64_t batchSize, int64_t timerWakeupSeconds)
    : applicationID_(std::move(applicationID)),
      endpoint_(endpoint.empty() ? kMoesifDefaultEndpoint : std::move(endpoint)) {
  while (!endpoint_.empty() && endpoint_.back() == '/') endpoint_.pop_back();
  EventBatcherOptions o;
  o.queue_size = eventQueueSize > 0 ? size_t(eventQueueSize) : 10000;
  o.batch_size = batchSize > 0 ? size_t(batchSize) : 200;
  o.interval = base::kSecond * (timerWakeupSeconds > 0 ? timerWakeupSeconds : 2);
  // The callback captures this, so the client has to stay at one address for as long as the
  // batcher lives.
  o.send = [this](const base::Context& ctx, std::vector<std::string> batch) {
    Send(ctx, std::move(batch));
  };
  batcher_ = std::make_unique<EventBatcher>(std::move(o));
}

base::Error MoesifClient::QueueEvent(std::string eventJSON) {
  return batcher_->Enqueue(std::move(eventJSON));
}

base::Error MoesifClient::GetAppConfig(const base::Context& ctx, httpclient::Response* resp) const {
  httpclient::Request req{
      "GET", endpoint_ + "/v1/config", {{"X-Moesif-Application-Id", applicationID_}}, ""};
  return httpclient::Client().Do(ctx, req, resp);
}

std::string MoesifClient::GetETag() const {
  std::lock_guard lock(mu_);
  return etag_;
}

void MoesifClient::Send(const base::Context& ctx, std::vector<std::string> batch) {
  std::string body = "[";
  for (size_t i = 0; i < batch.size(); ++i) {
    if (i > 0) body += ",";
    body += batch[i];
  }
  body += "]";
  httpclient::Request req{
      "POST",
      endpoint_ + "/v1/events/batch",
      {{"Content-Type", "application/json"}, {"X-Moesif-Application-Id", applicationID_}},
      std::move(body)};
  httpclient::Response resp;
  base::Error err = httpclient::Client().Do(ctx, req, &resp);
  auto log = analytics::logger::Log().WithField("prefix", "moesif-ulvo");
  // A failed batch is logged and not queued again here.
  if (err) {
    log.Errorf("Couldn't send %d events to moesif: %v", int64_t(batch.size()), err);
    return;
  }
  if (resp.status < 200 || resp.status > 299) {
    log.Errorf("Couldn't send %d events to moesif: status %d", int64_t(batch.size()),
               int64_t(resp.status));
    return;
  }
  // A reply without the header leaves the last known version in place. The lock covers only the
  // assignment, not the network call.
  std::string etag = resp.Header("X-Moesif-Config-Etag");
  if (!etag.empty()) {
    std::lock_guard lock(mu_);
    etag_ = std::move(etag);
  }
}

}  // namespace norq::analytics::ulvos::exporters
