// The exporters whose clients batch their events (Moesif, Segment,
// Resurface) flush them at Shutdown. Against an endpoint that accepts
// connections and never answers, each Shutdown returns within the flush
// time-out, and reports the events it could not deliver.
#include "analytics/ulvos/event_batcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/moesif.h"
#include "analytics/ulvos/resurface.h"
#include "analytics/ulvos/segment.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "cloud/crypto/crypto.h"
#include "testing_black_hole_proxy.h"
#include "testing_http_listener.h"

namespace norq::analytics::ulvos {
namespace {

using reflect::Dynamic;

class StalledEndpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedTimeout_ = eventFlushTimeout;
    eventFlushTimeout = base::kSecond;
    savedSegment_ = segmentEndpoint;
    upstream_.Route("GET /v1/config", 200, "{}");
    const std::string url = upstream_.URL();
    proxy_ = std::make_unique<test_support::BlackHoleProxy>(
        static_cast<uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))));
    ASSERT_NE(proxy_->Port(), 0);
  }
  void TearDown() override {
    eventFlushTimeout = savedTimeout_;
    segmentEndpoint = savedSegment_;
  }
  std::string ProxyURL() const { return "http://127.0.0.1:" + std::to_string(proxy_->Port()); }

  base::Duration savedTimeout_;
  std::string savedSegment_;
  testing::LogCapture log_;
  testing::HTTPListener upstream_;
  std::unique_ptr<test_support::BlackHoleProxy> proxy_;
};

TEST_F(StalledEndpointTest, ShutdownEndsWithinTheFlushTimeout) {
  AnalyticsRecord r;
  r.APIKey = "key-1";
  r.Method = "GET";
  r.RawRequest = cloud::crypto::Base64("GET /a HTTP/1.1\r\nHost: h\r\n\r\n");
  r.RawResponse = cloud::crypto::Base64("HTTP/1.1 200 OK\r\n\r\n");
  struct Case {
    const char* name;
    // Makes the exporter, its endpoint behind the proxy.
    std::function<std::unique_ptr<Ulvo>()> make;
    const char* error;
  } cases[] = {
      {"moesif",
       [&]() -> std::unique_ptr<Ulvo> {
         auto w = std::make_unique<MoesifUlvo>();
         // Its configuration is fetched at Init, before the path goes silent.
         EXPECT_FALSE(w->Init(Dynamic::Of(Dynamic::Object{
             {"application_id", Dynamic::Of(std::string("app"))},
             {"enable_bulk", Dynamic::Of(true)},
             {"bulk_config",
              Dynamic::Of(Dynamic::Object{{"api_endpoint", Dynamic::Of(ProxyURL())}})}})));
         return w;
       },
       "moesif: 1 events not delivered within 1s of flushing"},
      {"segment",
       [&]() -> std::unique_ptr<Ulvo> {
         segmentEndpoint = ProxyURL() + "/v1/batch";
         auto w = std::make_unique<SegmentUlvo>();
         EXPECT_FALSE(w->Init(Dynamic::Of(
             Dynamic::Object{{"segment_write_key", Dynamic::Of(std::string("write-key"))}})));
         return w;
       },
       "segment: 1 events not delivered within 1s of flushing"},
      {"resurface",
       [&]() -> std::unique_ptr<Ulvo> {
         auto w = std::make_unique<ResurfaceUlvo>();
         EXPECT_FALSE(w->Init(Dynamic::Of(
             Dynamic::Object{{"capture_url", Dynamic::Of(ProxyURL() + "/message")},
                             {"rules", Dynamic::Of(std::string("include debug"))}})));
         return w;
       },
       "resurface: 1 messages not delivered within 1s of flushing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    proxy_->SetBlackHole(false);
    std::unique_ptr<Ulvo> w = c.make();
    ASSERT_TRUE(w);
    proxy_->SetBlackHole(true);
    ASSERT_FALSE(w->WriteData(base::Context(), {Dynamic::Of(r)}));
    const auto start = std::chrono::steady_clock::now();
    base::Error err = w->Shutdown();
    w.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(err.Message(), c.error);
    EXPECT_TRUE(log_.Has(c.error)) << log_.Text();
    // The flush time-out, with room for a loaded machine; without the
    // bound the HTTP client's own time-outs and retries took 90 s.
    EXPECT_LT(took, std::chrono::seconds(4));
  }
}

}  // namespace
}  // namespace norq::analytics::ulvos
