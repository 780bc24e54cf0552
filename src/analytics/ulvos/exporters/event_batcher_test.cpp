// The exporters whose clients batch their events (Moesif, Segment,
// Resurface) flush them at Shutdown. Against an endpoint that accepts
// connections and never answers, each Shutdown returns within the flush
// time-out, and reports the events it could not deliver. Under producers,
// flushes with short time-outs and a sender that stalls, every event is
// delivered once, refused or cut off by a deadline, and no flush outlasts
// its time-out by more than one delivery's worth.
#include "analytics/ulvos/exporters/event_batcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/exporters/moesif.h"
#include "analytics/ulvos/exporters/resurface.h"
#include "analytics/ulvos/exporters/segment.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "cloud/crypto/crypto.h"
#include "httpclient/testing_http_server.h"
#include "testing_black_hole_proxy.h"

namespace norq::analytics::ulvos::exporters {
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
  httpclient::testing::HTTPServer upstream_;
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
         EXPECT_FALSE(w->Init(
             Dynamic::Of(Dynamic::Object{{"capture_url", Dynamic::Of(ProxyURL() + "/message")},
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

TEST(EventBatcherStress, ShortFlushesUnderProducersLoseAndRepeatNothing) {
  const base::Duration saved = eventFlushTimeout;
  eventFlushTimeout = base::kMillisecond * 5;
  constexpr int kProducers = 4, kEach = 1500;
  std::mutex mu;
  std::set<std::string> delivered;
  std::atomic<int> duplicates{0}, cut{0}, refused{0};
  std::atomic<int64_t> slowestFlushUs{0};
  std::atomic<int> sends{0};
  std::atomic<bool> stalling{true};
  {
    EventBatcherOptions o;
    o.queue_size = 500;
    o.batch_size = 16;
    o.interval = base::kMillisecond;
    o.send = [&](const base::Context& ctx, std::vector<std::string> batch) {
      // Every fifth batch stalls until its deadline (or, on the sender,
      // until the batcher goes); the others take up to 2 ms.
      const int n = sends.fetch_add(1);
      if (n % 5 == 0 && stalling) {
        ctx.WaitFor(base::kSecond * 10);
      } else {
        ctx.WaitFor(base::kMicrosecond * (n % 2000));
      }
      if (ctx.IsDone()) {
        cut += int(batch.size());
        return;
      }
      std::lock_guard lock(mu);
      for (std::string& e : batch) duplicates += !delivered.insert(std::move(e)).second;
    };
    EventBatcher batcher(std::move(o));
    std::atomic<bool> producing{true};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
      threads.emplace_back([&, p] {
        for (int i = 0; i < kEach; ++i) {
          if (batcher.Enqueue(std::to_string(p) + "-" + std::to_string(i))) ++refused;
          if (i % 100 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      });
    }
    std::vector<std::thread> flushers;
    for (int f = 0; f < 2; ++f) {
      flushers.emplace_back([&] {
        for (int i = 0; i < 200 && producing; ++i) {
          const auto start = std::chrono::steady_clock::now();
          batcher.Flush();
          const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
          int64_t seen = slowestFlushUs.load();
          while (us > seen && !slowestFlushUs.compare_exchange_weak(seen, us)) {
          }
        }
      });
    }
    for (std::thread& t : threads) t.join();
    producing = false;
    for (std::thread& t : flushers) t.join();
    // The last flush, at destruction, has room for what is left.
    stalling = false;
    eventFlushTimeout = base::kSecond * 5;
  }
  eventFlushTimeout = saved;
  EXPECT_EQ(duplicates.load(), 0);
  EXPECT_EQ(int(delivered.size()) + cut.load() + refused.load(), kProducers * kEach);
  EXPECT_GT(cut.load(), 0);
  // 5 ms of flushing plus one delivery that ignores nothing: well under a
  // second even on a loaded machine.
  EXPECT_LT(slowestFlushUs.load(), 1000000);
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
