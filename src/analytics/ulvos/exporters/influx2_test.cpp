/*
 * Checks the line format, the InfluxDB 2 exporter and its write queue, using a test HTTP server
 * whose answers the tests set. InfluxPoint calls influxLine alone, Influx2Test runs the exporter
 * from settings to request bodies, and Influx2QueueTest drives the client directly with short
 * intervals so that retries and drops take milliseconds. The queue tests mostly judge by the
 * writes the server saw, the points still queued and the points lost.
 */
#include "analytics/ulvos/exporters/influx2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "analytics/analytics_record.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/exporters/influx_point.h"
#include "analytics/ulvos/exporters/testing_gate.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "httpclient/testing_http_server.h"

namespace norq::analytics::ulvos::exporters {
namespace {

using reflect::Dynamic;

AnalyticsRecord InfluxRecord() {
  AnalyticsRecord r;
  // The comma and the space make a tag value need escaping, while the same text as a field is
  // quoted instead.
  r.APIID = "api, 1";
  r.RequestTime = 12;
  r.Latency.Total = 30;
  r.TimeStamp = base::Time::Unix(1700000000, 0);
  return r;
}

Dynamic::List Names(std::initializer_list<const char*> names) {
  Dynamic::List out;
  for (const char* n : names) out.push_back(Dynamic::Of(std::string(n)));
  return out;
}

TEST(InfluxPoint, TagsAndFieldsByName) {
  // 5000 nanoseconds are 5 microseconds, hence the lines' ending in 1700000100000005. The 100
  // seconds between this and the record's TimeStamp would expose a point stamped with the wrong
  // one.
  const base::Time now = base::Time::Unix(1700000100, 5000);
  // The rows pin down how missing values differ: an empty host tag becomes null, an empty method
  // tag is left out, an empty path field is written as "", and the unknown field "nothing"
  // disappears. total_latency resolves only with the latency flag; without it the point has no
  // field and is refused.
  struct Case {
    std::vector<std::string> tags, fields;
    bool latency;
    const char* line;  // null: refused
  } cases[] = {
      {{"api_id"},
       {"request_time"},
       false,
       R"(analytics,api_id=api\,\ 1 request_time=12i 1700000100000005)"},
      {{"host"},
       {"request_time", "nothing"},
       false,
       "analytics,host=null request_time=12i 1700000100000005"},
      {{"time_stamp"},
       {"api_id"},
       false,
       R"(analytics,time_stamp=2023-11-14T22:13:20Z api_id="api, 1" 1700000100000005)"},
      {{}, {"total_latency"}, true, "analytics total_latency=30i 1700000100000005"},
      {{}, {"total_latency"}, false, nullptr},
      {{"method"}, {"path"}, false, R"(analytics path="" 1700000100000005)"},
  };
  for (const Case& c : cases) {
    std::string line;
    base::Error err = influxLine(InfluxRecord(), c.tags, c.fields, c.latency, now, &line);
    if (c.line == nullptr) {
      EXPECT_EQ(err.Message(), "point without fields is unsupported");
    } else {
      EXPECT_FALSE(err) << err.Message();
      EXPECT_EQ(line, c.line);
    }
  }
}

class Influx2Test : public ::testing::Test {
 protected:
  // By default the server refuses to create the bucket but finds it on look-up, the state of a
  // bucket that already exists.
  void SetUp() override {
    server_.Route("GET /ready", 200, R"({"status":"ready"})");
    server_.Route("GET /api/v2/orgs?org=acme", 200, R"({"orgs":[{"id":"org-1","name":"acme"}]})");
    server_.Route("GET /api/v2/buckets?name=analytics", 200, R"({"buckets":[{"id":"b-1"}]})");
    server_.Route("POST /api/v2/buckets", 422,
                  R"({"message":"bucket with name analytics already exists"})");
    server_.Route("POST /api/v2/write", 204, "");
  }
  // Returns a fresh object, so a test can change its copy without touching the others. flush and
  // create_missing_bucket stay unset.
  Dynamic::Object Settings() {
    Dynamic::Object conf;
    conf["address"] = Dynamic::Of(server_.URL());
    conf["organization"] = Dynamic::Of(std::string("acme"));
    conf["bucket"] = Dynamic::Of(std::string("analytics"));
    conf["token"] = Dynamic::Of(std::string("tok"));
    conf["tags"] = Dynamic::Of(Names({"api_id"}));
    conf["fields"] = Dynamic::Of(Names({"request_time", "upstream_latency"}));
    return conf;
  }
  testing::LogCapture log_;
  httpclient::testing::HTTPServer server_;
};

TEST_F(Influx2Test, WritesQueuedPointsAndFlushesAtShutdown) {
  Influx2Ulvo w;
  auto conf = Settings();
  conf["create_missing_bucket"] = Dynamic::Of(true);
  conf["new_bucket_config"] = Dynamic::Of(
      Dynamic::Object{{"description", Dynamic::Of(std::string("d"))},
                      {"retention_rules", Dynamic::Of(Dynamic::List{Dynamic::Of(Dynamic::Object{
                                              {"every_seconds", Dynamic::Of(int64_t(3600))},
                                              {"type", Dynamic::Of(std::string("expire"))}})})}});
  ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
  // The refused creation must be logged yet leave Init successful, with the existing bucket in
  // use.
  EXPECT_TRUE(
      log_.Has("unable to create InfluxDB2 bucket (if missing): 422: bucket with name "
               "analytics already exists"))
      << log_.Text();
  EXPECT_TRUE(log_.Has("using existing InfluxDB2 bucket: analytics")) << log_.Text();
  ASSERT_FALSE(
      w.WriteData(base::Context(), {Dynamic::Of(InfluxRecord()), Dynamic::Of(InfluxRecord())}));
  // flush is not set, so WriteData just queued the points; Shutdown has to deliver whatever the
  // background has not sent.
  ASSERT_FALSE(w.Shutdown());
  std::string created, written;
  for (const auto& r : server_.Requests()) {
    EXPECT_NE(r.headers.find("Authorization: Token tok"), std::string::npos);
    if (r.target == "/api/v2/buckets") created = r.body;
    if (r.target.rfind("/api/v2/write", 0) == 0) {
      EXPECT_EQ(r.target, "/api/v2/write?org=acme&bucket=analytics&precision=us");
      // Bodies are added up because a flush tick may fall between the two points and split them
      // over two requests.
      written += r.body;
    }
  }
  // The settings leave out the shard group duration, so it must appear as 0.
  EXPECT_EQ(
      created,
      R"({"description":"d","name":"analytics","orgID":"org-1","retentionRules":[{"everySeconds":3600,"shardGroupDurationSeconds":0,"type":"expire"}],"rp":"","schemaType":"implicit"})");
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 2) << written;
  EXPECT_NE(written.find(R"(analytics,api_id=api\,\ 1 request_time=12i,upstream_latency=0i )"),
            std::string::npos)
      << written;
}

TEST_F(Influx2Test, StartUpFailures) {
  struct Case {
    const char* route;
    int status;
    const char* body;
    const char* message;
  } cases[] = {
      {"GET /ready", 200, R"({"status":"pass"})", "InfluxDB2 server is not ready: pass"},
      {"GET /api/v2/orgs", 200, R"({"orgs":[]})",
       "error looking up InfluxDB2 organization: organization 'acme' not found"},
      {"GET /api/v2/buckets", 404, R"({"message":"bucket not found"})",
       "error looking up InfluxDB2 bucket: 404: bucket not found"},
  };
  // Each row spoils one step of Init while the steps before it still answer well, so the message
  // shows which step stopped it. Without create_missing_bucket the third row goes straight to the
  // bucket look-up.
  for (const Case& c : cases) {
    httpclient::testing::HTTPServer server;
    server.Route("GET /ready", 200, R"({"status":"ready"})");
    server.Route("GET /api/v2/orgs?org=acme", 200, R"({"orgs":[{"id":"org-1"}]})");
    server.Route(c.route, c.status, c.body);
    Influx2Ulvo w;
    auto conf = Settings();
    conf["address"] = Dynamic::Of(server.URL());
    EXPECT_EQ(w.Init(Dynamic::Of(conf)).Message(), c.message) << c.route;
  }
}

TEST_F(Influx2Test, FlushReportsPointsNotWritten) {
  Influx2Ulvo w;
  auto conf = Settings();
  conf["flush"] = Dynamic::Of(true);
  // With api_key as the field, the line really contains the key, which gives the last check
  // something to find if it leaked into the log.
  conf["fields"] = Dynamic::Of(Names({"api_key"}));
  ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
  // The server quotes the refused line, as InfluxDB does.
  server_.Route("POST /api/v2/write", 400,
                R"({"message":"unable to parse 'analytics api_key=\"secret-api-key\"'"})");
  AnalyticsRecord r = InfluxRecord();
  r.APIKey = "secret-api-key";
  // A 400 is not retryable, so one attempt loses the point and WriteData must return that loss.
  EXPECT_EQ(w.WriteData(base::Context(), {Dynamic::Of(r)}).Message(),
            "influxdb2: 1 points not written: influxdb2: write answered status 400");
  EXPECT_TRUE(log_.Has("influxdb2: 1 points dropped: influxdb2: write answered status 400"))
      << log_.Text();
  // WriteData returns on the flush error before it reaches the line that reports success.
  EXPECT_FALSE(log_.Has("Purged")) << log_.Text();
  EXPECT_FALSE(log_.Has("secret-api-key")) << log_.Text();
}

// The write queue against a stand-in whose write answers follow a script
// (the last answer repeats; 0 holds the request until the gate opens).
class Influx2QueueTest : public ::testing::Test {
 protected:
  // The list must not be empty, since its size minus one is the last index. For {503, 429, 204}
  // the first three writes take indexes 0, 1 and 2, and the fourth takes 2 again.
  void Script(std::vector<int> statuses) {
    server_.Handle([this, statuses](const httpclient::testing::HTTPRequest&) {
      int status;
      {
        std::lock_guard lock(mu_);
        status = statuses[std::min(writes_++, statuses.size() - 1)];
      }
      if (status == 0) {
        // Waits after mu_ is released; otherwise Writes() would block as long as the request is
        // held.
        gate_.Pass();
        status = 204;
      }
      httpclient::testing::HTTPAnswer a;
      a.status = status;
      return a;
    });
  }
  // Skips the exporter's Init, so no readiness or look-up request is counted among the writes.
  std::unique_ptr<Influx2Client> Client(Influx2WriteOptions o) {
    auto c = std::make_unique<Influx2Client>(
        server_.URL(), "tok", analytics::logger::Log().WithField("prefix", "influx2-ulvo"), o);
    c->SetTarget("acme", "analytics");
    return c;
  }
  size_t Writes() {
    std::lock_guard lock(mu_);
    return writes_;
  }
  // Lets a handler still held at the gate finish before the fixture is destroyed.
  void TearDown() override { gate_.Open(); }

  testing::LogCapture log_;
  testing::Gate gate_;
  std::mutex mu_;
  size_t writes_ = 0;
  // Declared last and so destroyed first, while the gate, mutex and counter used by its handler
  // still exist.
  httpclient::testing::HTTPServer server_;
};

// The waits become 10, 20, 40, 40 and 40 ms, 150 ms together. That is far below the 5 seconds
// allowed, so the number of retries is the limit reached first.
Influx2WriteOptions FastInflux2() {
  Influx2WriteOptions o;
  o.RetryInterval = base::kMillisecond * 10;
  o.MaxRetryInterval = base::kMillisecond * 40;
  o.MaxRetryTime = base::kSecond * 5;
  o.FlushInterval = base::kMillisecond * 20;
  o.HTTPRequestTimeout = base::kMillisecond * 300;
  return o;
}

TEST_F(Influx2QueueTest, RefusedBatchesAreRetriedWithinTheLimits) {
  // wantWrites includes the first try: five retries make 6 writes, and a 400 makes 1. A row writes
  // a single point, so wantLost is 0 or 1.
  struct Case {
    const char* name;
    std::vector<int> statuses;
    base::Duration retryInterval, maxRetryTime;
    size_t wantWrites;
    int64_t wantLost;
  } cases[] = {
      {"refused for now, then written",
       {503, 429, 204},
       base::kMillisecond * 10,
       base::kSecond * 5,
       3,
       0},
      {"five retries at most", {503}, base::kMillisecond * 10, base::kSecond * 5, 6, 1},
      {"a bad request is not sent again", {400}, base::kMillisecond * 10, base::kSecond * 5, 1, 1},
      // A retry after 100 ms, then one after 200 ms more would pass 250 ms.
      {"no retry past the retry time",
       {503},
       base::kMillisecond * 100,
       base::kMillisecond * 250,
       2,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The rows share the fixture's counter, so it restarts here. The previous row's client is
      // gone by now and cannot add a late write.
      std::lock_guard lock(mu_);
      writes_ = 0;
    }
    Script(c.statuses);
    Influx2WriteOptions o = FastInflux2();
    o.RetryInterval = c.retryInterval;
    // Four times the first wait leaves room for doubling, so 100 ms is followed by 200 ms and not
    // cut short by the cap.
    o.MaxRetryInterval = c.retryInterval * 4;
    o.MaxRetryTime = c.maxRetryTime;
    auto client = Client(o);
    client->WritePoint("analytics f=1i 1");
    // Polls for up to 3 seconds. A batch being sent still counts as queued, so zero means its fate
    // is settled.
    for (int i = 0; i < 300 && client->QueuedPoints() > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(client->QueuedPoints(), 0u);
    EXPECT_EQ(Writes(), c.wantWrites);
    EXPECT_EQ(client->LostPoints(), c.wantLost);
  }
}

// While the server is down the queue keeps only the newest points up to
// its bound, and says what it dropped.
TEST_F(Influx2QueueTest, AnOutageCannotGrowTheQueueWithoutBound) {
  // No write ever succeeds, so all 50 points must end up as dropped.
  Script({503});
  Influx2WriteOptions o = FastInflux2();
  o.BatchSize = 2;
  o.RetryBufferLimit = 10;
  o.RetryInterval = o.MaxRetryInterval = base::kSecond * 5;
  auto client = Client(o);
  for (int i = 0; i < 50; ++i) {
    client->WritePoint("analytics f=" + std::to_string(i) + "i 1");
    // The bound, the batch being filled and the batch being sent.
    EXPECT_LE(client->QueuedPoints(), 13u);
  }
  // At most 10 points in the queue and a batch of 2 being sent can survive the loop, since 50 is a
  // multiple of the batch size: 50 - 12 = 38.
  EXPECT_GE(client->LostPoints(), 38);
  EXPECT_TRUE(log_.Has("points dropped: the retry buffer is full")) << log_.Text();
  client->Close();
  // Close drops and counts the rest, which brings the total to exactly what was written to the
  // client.
  EXPECT_EQ(client->LostPoints(), 50);
}

// A flush against a stalled server ends with its context; the points stay
// queued and are written once the server answers again.
TEST_F(Influx2QueueTest, AStalledFlushEndsWithItsContextAndKeepsThePoints) {
  // The first write is held and later ones succeed. The HTTP timeout and the flush interval are
  // both 10 seconds, so within the test's 200 ms the flush's own context is what ends the stall.
  Script({0, 204});
  Influx2WriteOptions o = FastInflux2();
  o.HTTPRequestTimeout = base::kSecond * 10;
  o.FlushInterval = base::kSecond * 10;
  auto client = Client(o);
  client->WritePoint("analytics f=1i 1");
  auto [ctx, cancel] = base::WithTimeout(base::Background(), base::kMillisecond * 200);
  const auto start = std::chrono::steady_clock::now();
  base::Error err = client->Flush(ctx);
  // Well below the 10 second HTTP timeout, so passing shows that the context cut the request off.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // Compares just the beginning, because the wrapped error that follows comes from the interrupted
  // request.
  EXPECT_EQ(err.Message().rfind("influxdb2: 0 points not written, 1 still queued: ", 0), 0u)
      << err.Message();
  EXPECT_EQ(client->QueuedPoints(), 1u);
  gate_.Open();
  // The background sender may pick up the returned batch as well. Flush waits for such a send, so
  // either way nothing is queued when it succeeds.
  EXPECT_FALSE(client->Flush(base::Background()));
  EXPECT_EQ(client->QueuedPoints(), 0u);
  EXPECT_EQ(client->LostPoints(), 0);
  EXPECT_EQ(server_.Requests().back().body, "analytics f=1i 1\n");
}

// A flush that finds the background sender waiting on a stalled server
// waits for it only as long as its context lets.
TEST_F(Influx2QueueTest, AFlushWaitsForTheBackgroundOnlyWithinItsContext) {
  Script({0, 204});
  Influx2WriteOptions o = FastInflux2();
  // A batch of one is handed off inside WritePoint, so the background sender takes it without
  // waiting for a tick.
  o.BatchSize = 1;
  o.HTTPRequestTimeout = base::kSecond * 10;
  auto client = Client(o);
  client->WritePoint("analytics f=1i 1");
  // Once the server has seen the write, the sender has the batch out, and the flush below has to
  // wait for it rather than send.
  for (int i = 0; i < 300 && Writes() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(Writes(), 1u);
  auto [ctx, cancel] = base::WithTimeout(base::Background(), base::kMillisecond * 200);
  const auto start = std::chrono::steady_clock::now();
  // The point is in neither the pending batch nor the queue, so the 1 comes from the count of
  // points out on a send.
  EXPECT_EQ(client->Flush(ctx).Message(),
            "influxdb2: 0 points not written, 1 still queued: context deadline exceeded");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  gate_.Open();
  // The held request now gets its 204, and this flush returns after it with nothing left to send.
  EXPECT_FALSE(client->Flush(base::Background()));
  EXPECT_EQ(client->LostPoints(), 0);
}

// Writers, short flushes and a server that refuses every other write: at
// the end nothing is left queued, and every point was written or counted
// as dropped.
TEST_F(Influx2QueueTest, ConcurrentWritersAndShortFlushesAccountForEveryPoint) {
  std::mutex seen_mu;
  std::set<std::string> written;
  std::atomic<int> calls{0};
  server_.Handle([&](const httpclient::testing::HTTPRequest& r) {
    httpclient::testing::HTTPAnswer a;
    // Calls are numbered from 0, so the first, third and fifth writes are refused and the ones
    // between succeed.
    a.status = calls++ % 2 == 0 ? 503 : 204;
    if (a.status == 204) {
      std::lock_guard lock(seen_mu);
      for (size_t at = 0, end; (end = r.body.find('\n', at)) != std::string::npos; at = end + 1) {
        // A set counts a line once even if it was delivered twice.
        written.insert(r.body.substr(at, end - at));
      }
    }
    return a;
  });
  Influx2WriteOptions o = FastInflux2();
  o.BatchSize = 7;
  o.RetryInterval = base::kMillisecond;
  o.MaxRetryInterval = base::kMillisecond * 4;
  auto client = Client(o);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        // t * 1000 + i makes all 600 lines distinct; thread 2 at step 4 writes f=2004i.
        client->WritePoint("analytics f=" + std::to_string(t * 1000 + i) + "i 1");
        if (i % 10 == 0) {
          // 3 ms is short enough to cut flushes off in the middle, which exercises putting batches
          // back while other threads write and flush. An error is expected here and ignored.
          auto [ctx, cancel] = base::WithTimeout(base::Background(), base::kMillisecond * 3);
          (void)client->Flush(ctx);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  (void)client->Flush(base::Background());
  client->Close();
  EXPECT_EQ(client->QueuedPoints(), 0u);
  std::lock_guard lock(seen_mu);
  // More than 600 distinct lines would mean that concurrent writers had mixed up their text.
  EXPECT_LE(written.size(), 600u);
  // The sum may exceed 600: a write whose answer came too late for its context is recorded by the
  // server, yet sent again and perhaps dropped. Less than 600 would mean a point vanished without
  // being counted.
  EXPECT_GE(written.size() + size_t(client->LostPoints()), 600u);
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
