/*
 * Tests the InfluxDB 2 exporter in two layers: influxLine on its own, turning a record into one
 * line of line protocol, and Influx2Ulvo against a local HTTP listener with canned answers. The
 * fixture's routes describe a working server whose bucket already exists, and tests override
 * single routes to cause failures. Results are read from the requests the listener received, from
 * returned errors and from the captured log.
 */
#include "analytics/ulvos/influx2.h"

#include <gtest/gtest.h>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/influx_point.h"
#include "analytics/ulvos/testing_http_listener.h"
#include "analytics/ulvos/testing_log_capture.h"

namespace norq::analytics::ulvos {
namespace {

using reflect::Dynamic;

// The comma and space in the API id are there for the escaping checks. Fields not set here keep
// their defaults, which the tests use as the empty or zero case.
AnalyticsRecord InfluxRecord() {
  AnalyticsRecord r;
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
  // Seconds and nanoseconds: 1700000100 s and 5000 ns make 1700000100000005 in microseconds, the
  // stamp that ends each expected line. It differs from the record's own time, so a mix-up would
  // show.
  const base::Time now = base::Time::Unix(1700000100, 5000);
  // A tag value has its comma and space escaped, while the same text as a field is quoted instead.
  // The empty method tag is left out, but the empty path field stays as "". The unknown field
  // "nothing" is dropped, and total_latency counts only with the latency switch on, so without it
  // no field is left and the line is refused.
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
  void SetUp() override {
    server_.Route("GET /ready", 200, R"({"status":"ready"})");
    server_.Route("GET /api/v2/orgs?org=acme", 200, R"({"orgs":[{"id":"org-1","name":"acme"}]})");
    server_.Route("GET /api/v2/buckets?name=analytics", 200, R"({"buckets":[{"id":"b-1"}]})");
    // Creation is refused because the bucket exists, so a test that asks for it also covers
    // carrying on with the existing one.
    server_.Route("POST /api/v2/buckets", 422,
                  R"({"message":"bucket with name analytics already exists"})");
    // Given without a query, though the real requests carry the organisation, bucket and precision
    // there.
    server_.Route("POST /api/v2/write", 204, "");
  }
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
  testing::HTTPListener server_;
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
  // Init succeeds although the creation was answered with 422. The refusal is only logged, and the
  // look-up that follows finds the bucket.
  ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
  EXPECT_TRUE(
      log_.Has("unable to create InfluxDB2 bucket (if missing): 422: bucket with name "
               "analytics already exists"))
      << log_.Text();
  EXPECT_TRUE(log_.Has("using existing InfluxDB2 bucket: analytics")) << log_.Text();
  ASSERT_FALSE(
      w.WriteData(base::Context(), {Dynamic::Of(InfluxRecord()), Dynamic::Of(InfluxRecord())}));
  // The points are queued and sent in the background, so the listener's requests are complete only
  // after Shutdown.
  ASSERT_FALSE(w.Shutdown());
  std::string created, written;
  for (const auto& r : server_.Requests()) {
    EXPECT_NE(r.headers.find("Authorization: Token tok"), std::string::npos);
    if (r.target == "/api/v2/buckets") created = r.body;
    if (r.target.rfind("/api/v2/write", 0) == 0) {
      EXPECT_EQ(r.target, "/api/v2/write?org=acme&bucket=analytics&precision=us");
      // Bodies are joined because the one-second flush may fall between the two points and split
      // them over two requests.
      written += r.body;
    }
  }
  // The orgID is the id from the organisation look-up, not the configured name, so that look-up
  // has to come before the creation. Settings that were left out appear with their defaults.
  EXPECT_EQ(
      created,
      R"({"description":"d","name":"analytics","orgID":"org-1","retentionRules":[{"everySeconds":3600,"shardGroupDurationSeconds":0,"type":"expire"}],"rp":"","schemaType":"implicit"})");
  // Each queued point ends in a newline, so two newlines mean that both records arrived, once
  // each.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 2) << written;
  // The record sets no upstream latency, and the field is written as 0i rather than left out.
  EXPECT_NE(written.find(R"(analytics,api_id=api\,\ 1 request_time=12i,upstream_latency=0i )"),
            std::string::npos)
      << written;
}

TEST_F(Influx2Test, StartUpFailures) {
  // One case for each start-up step: a status other than "ready", an empty organisation list, and
  // an error status whose message is carried into the text.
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
  for (const Case& c : cases) {
    // A listener for each case, so one case's broken route does not carry over to the next. The
    // address in the settings is pointed at it below.
    testing::HTTPListener server;
    server.Route("GET /ready", 200, R"({"status":"ready"})");
    server.Route("GET /api/v2/orgs?org=acme", 200, R"({"orgs":[{"id":"org-1"}]})");
    // Registered after the working routes and has to win over them for the expected message to
    // appear, even where it leaves out the query.
    server.Route(c.route, c.status, c.body);
    Influx2Ulvo w;
    auto conf = Settings();
    conf["address"] = Dynamic::Of(server.URL());
    EXPECT_EQ(w.Init(Dynamic::Of(conf)).Message(), c.message) << c.route;
  }
}

TEST_F(Influx2Test, LostPointsAreCounted) {
  Influx2Ulvo w;
  auto conf = Settings();
  // Makes WriteData flush before it returns, so the loss is logged by the time of the check
  // instead of after the background interval.
  conf["flush"] = Dynamic::Of(true);
  ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
  // Replaced only after Init, so start-up is unaffected. WriteData still reports success, and the
  // lost point shows up only in the log.
  server_.Route("POST /api/v2/write", 400, R"({"message":"bad line"})");
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(InfluxRecord())}));
  EXPECT_TRUE(log_.Has("influxdb2: 1 points could not be written")) << log_.Text();
}

}  // namespace
}  // namespace norq::analytics::ulvos
