/*
 * Turns analytics records into Segment track events and posts them in batches. WriteData passes
 * each record to WriteDataRecord, which converts it to a JSON object and gives it to
 * SegmentClient::Track; Track encodes the event as text and queues it in the batcher, which later
 * calls Send with a group of them. Failures after queuing can therefore only be logged by Send or
 * counted by Shutdown. Init has to succeed before records are written.
 */
#include "analytics/ulvos/exporters/segment.h"

#include <atomic>

#include "analytics/analytics_record.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/ulvo_env.h"
#include "base/gofmt.h"
#include "cloud/crypto/crypto.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "encoding/json/string_codec.h"
#include "httpclient/client.h"

namespace norq::analytics::ulvos::exporters {

// Read by Send at each post and not guarded by a lock, so it should be changed only while no
// events are in flight.
std::string segmentEndpoint = "https://api.segment.io/v1/batch";

namespace {

using encoding::json::Quoted;

// A message ID unique within the process and across restarts.
std::string MessageID() {
  // The counter tells apart IDs made at the same clock reading; the time part tells apart runs, as
  // the counter starts again from 0.
  static std::atomic<uint64_t> seq{0};
  return base::Sprintf("%d-%d", base::Time::Now().UnixNano(), int64_t(seq.fetch_add(1)));
}

}  // namespace

// The detour through text gives the properties their JSON names and turns numbers into float64, so
// integers above 2^53 may be rounded. If encoding fails, *out is left as it was.
base::Error ToJSONMap(const AnalyticsRecord& v, reflect::Dynamic::Object* out) {
  std::string text;
  if (base::Error err = encoding::json::Marshal(v, &text)) return err;
  *out = {};
  return encoding::json::Unmarshal(text, out);
}

// The callback holds this, so the client must stay at one address. writeKey_ is declared before
// batcher_ and so outlives it, which keeps the key valid for a Send during destruction.
SegmentClient::SegmentClient(std::string writeKey)
    : writeKey_(std::move(writeKey)),
      batcher_(
          EventBatcherOptions{10000, 250, base::kSecond * 5,
                              [this](const base::Context& ctx, std::vector<std::string> batch) {
                                Send(ctx, std::move(batch));
                              }}) {}

base::Error SegmentClient::Track(const std::string& anonymousID, const std::string& event,
                                 const reflect::Dynamic::Object& properties) {
  if (event.empty()) return base::New("[segment] Track.Event: field is required");
  if (anonymousID.empty()) {
    return base::New("[segment] Track.UserId: either UserId or AnonymousId must be set");
  }
  std::string props;
  if (base::Error err = encoding::json::Marshal(properties, &props)) return err;
  // The event is complete text from here on, so the caller's record need not outlive the call.
  // Strings go through Quoted for escaping; props is JSON already and must not be quoted again.
  std::string message = "{\"anonymousId\":" + Quoted(anonymousID) + ",\"event\":" + Quoted(event) +
                        ",\"messageId\":" + Quoted(MessageID()) + ",\"properties\":" + props +
                        ",\"timestamp\":" + Quoted(base::Time::Now().UTC().FormatRFC3339Nano()) +
                        ",\"type\":\"track\"}";
  return batcher_.Enqueue(std::move(message));
}

void SegmentClient::Send(const base::Context& ctx, std::vector<std::string> batch) const {
  std::string body = "{\"batch\":[";
  // The queued messages are finished JSON objects, so joining them with commas is enough.
  for (size_t i = 0; i < batch.size(); ++i) {
    if (i > 0) body += ",";
    body += batch[i];
  }
  body += "],\"sentAt\":" + Quoted(base::Time::Now().UTC().FormatRFC3339Nano()) + "}";
  // Basic authentication with the write key as user name and no password, hence the trailing
  // colon: "wk:" becomes "d2s6".
  httpclient::Request req{"POST",
                          segmentEndpoint,
                          {{"Content-Type", "application/json"},
                           {"Authorization", "Basic " + cloud::crypto::Base64(writeKey_ + ":")}},
                          std::move(body)};
  httpclient::Response resp;
  base::Error err = httpclient::Client().Do(ctx, req, &resp);
  auto log = analytics::logger::Log().WithField("prefix", "segment-ulvo");
  // Logs the number of events and the cause, not the events themselves. Any status outside 200 to
  // 299 counts as a failure.
  if (err) {
    log.Errorf("Couldn't send %d events to segment: %v", int64_t(batch.size()), err);
  } else if (resp.status < 200 || resp.status > 299) {
    log.Errorf("Couldn't send %d events to segment: status %d", int64_t(batch.size()),
               int64_t(resp.status));
  }
}

std::string SegmentUlvo::GetEnvPrefix() const {
  return segmentConf_ ? segmentConf_->EnvPrefix : "";
}

base::Error SegmentUlvo::Init(const reflect::Dynamic& settings) {
  // Has to exist before loadUlvoConf, which fills it in. The client is made only once that has
  // succeeded, and WriteData takes a null client as a sign that Init did not.
  segmentConf_ = std::make_shared<SegmentConf>();
  log_ = analytics::logger::Log().WithField("prefix", "segment-ulvo");
  if (base::Error err =
          loadUlvoConf(*this, log_, settings, segmentConf_.get(), kSegmentUlvoDefaultEnv)) {
    return err;
  }
  segmentClient_ = std::make_unique<SegmentClient>(segmentConf_->WriteKey);
  // append, not +: GCC 12 at -O2 warns falsely (-Warray-bounds) on + here.
  log_.Info(GetName().append(" Initialized"));
  return {};
}

base::Error SegmentUlvo::Shutdown() {
  if (!segmentClient_) return {};
  // Flush returns how many events were left undelivered, and NotDeliveredError turns that count
  // into the result.
  base::Error err = NotDeliveredError("segment", "events", segmentClient_->Flush());
  if (err) log_.Error(err.Message());
  return err;
}

base::Error SegmentUlvo::WriteData(const base::Context&, const Batch& records) {
  log_.Debug("Attempting to write " + std::to_string(records.size()) + " records...");
  if (!segmentClient_) return base::New("segment: WriteData before a successful Init");
  for (const reflect::Dynamic& element : records) {
    const AnalyticsRecord* r = element.As<AnalyticsRecord>();
    // An element of another type is logged and skipped, so the rest of the batch is still written.
    if (r == nullptr) {
      log_.Error("Couldn't track record: not an analytics record");
      continue;
    }
    WriteDataRecord(*r);
  }
  // Counts the whole batch, including records that were skipped or refused.
  log_.Info("Purged " + std::to_string(records.size()) + " records...");
  return {};
}

// Needs the client that Init creates. It returns success even when the record cannot be encoded or
// queued: the failure is logged, so one bad record does not stop a batch. A record without an API
// key is refused by Track.
base::Error SegmentUlvo::WriteDataRecord(const AnalyticsRecord& r) {
  reflect::Dynamic::Object properties;
  if (base::Error err = ToJSONMap(r, &properties)) {
    log_.Error("Couldn't marshal analytics data:" + err.Message());
    return {};
  }
  if (base::Error err = segmentClient_->Track(r.APIKey, "Hit", properties)) {
    log_.Error("Couldn't track record:" + err.Message());
  }
  return {};
}

}  // namespace norq::analytics::ulvos::exporters
