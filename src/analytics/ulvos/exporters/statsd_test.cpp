/*
 * Runs the exporter against a test UDP listener and compares the datagrams received with literal
 * StatsD lines. The tests set up a log capture and a listener, pass the listener's address through
 * Init, then call WriteData or getMappings. Checks on the captured log cover what the datagrams
 * cannot show, such as an empty batch ending early.
 */
#include "analytics/ulvos/exporters/statsd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "testing_udp_listener.h"

namespace norq::analytics::ulvos::exporters {
namespace {

using reflect::Dynamic;

// The timing values differ (12, 11, 0 and 1), so a mixed-up field shows in the expected lines, and
// the zero shows that a zero timing is still sent.
AnalyticsRecord StatsdRecord() {
  AnalyticsRecord r;
  r.Method = "GET";
  r.Path = "/users/";
  r.APIName = "My API";
  r.ResponseCode = 200;
  r.RequestTime = 12;
  r.Latency.Total = 11;
  r.Latency.Upstream = 0;
  r.Latency.Gateway = 1;
  return r;
}

Dynamic StatsdStrings(std::initializer_list<const char*> names) {
  Dynamic::List list;
  for (const char* n : names) list.push_back(Dynamic::Of(std::string(n)));
  return Dynamic::Of(list);
}

// The settings go in under their mapstructure names, so Init's own decoding of them is exercised
// too.
base::Error InitStatsd(StatsdUlvo* w, const testing::UDPListener& daemon, Dynamic fields,
                       Dynamic tags, bool separated = false) {
  Dynamic::Object conf;
  conf["address"] = Dynamic::Of(daemon.Address());
  conf["fields"] = std::move(fields);
  conf["tags"] = std::move(tags);
  conf["separated_method"] = Dynamic::Of(separated);
  return w->Init(Dynamic::Of(conf));
}

TEST(StatsdUlvo, MetricNamesFromTags) {
  struct Case {
    const char* name;
    Dynamic tags;
    bool separated;
    std::string want;
  };
  // With "My API" and "/users/", the tags api_name and path give "myapi.get/users": lowered, space
  // and trailing slash gone, and the method put before the path unless separated. No tags still
  // leave the dot after the field name, and an unknown tag becomes "null".
  const Case cases[] = {
      {"no tags", StatsdStrings({}), false, "request_time.:12|ms"},
      {"name and joined path", StatsdStrings({"api_name", "path"}), false,
       "request_time.myapi.get/users:12|ms"},
      {"integer and missing key", StatsdStrings({"response_code", "nope"}), false,
       "request_time.200.null:12|ms"},
      {"separated method", StatsdStrings({"method", "path"}), true,
       "request_time.get./users:12|ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    testing::UDPListener daemon;
    StatsdUlvo w;
    ASSERT_FALSE(InitStatsd(&w, daemon, StatsdStrings({"request_time"}), c.tags, c.separated));
    ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(StatsdRecord())}));
    EXPECT_EQ(daemon.Receive(), std::vector<std::string>{c.want});
  }
}

TEST(StatsdUlvo, EveryFieldOfEveryRecordIsSentInOrder) {
  testing::LogCapture log;
  testing::UDPListener daemon;
  StatsdUlvo w;
  ASSERT_FALSE(InitStatsd(
      &w, daemon,
      StatsdStrings({"latency_total", "latency_upstream", "latency_gateway", "bytes_in"}),
      StatsdStrings({"response_code"})));
  AnalyticsRecord second = StatsdRecord();
  second.ResponseCode = 404;
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(StatsdRecord()), Dynamic::Of(second)}));
  // Two records times three known fields give six datagrams, record by record; "bytes_in" is no
  // timing field and adds none.
  EXPECT_EQ(daemon.Receive(),
            (std::vector<std::string>{"latency_total.200:11|ms", "latency_upstream.200:0|ms",
                                      "latency_gateway.200:1|ms", "latency_total.404:11|ms",
                                      "latency_upstream.404:0|ms", "latency_gateway.404:1|ms"}));
  EXPECT_TRUE(log.Has("Statsd Ulvo Initialized")) << log.Text();
  EXPECT_TRUE(log.Has("Purged 2 records...")) << log.Text();
}

TEST(StatsdUlvo, UnknownFieldsSendNothingAndEmptyBatchOpensNothing) {
  testing::LogCapture log;
  testing::UDPListener daemon;
  StatsdUlvo w;
  ASSERT_FALSE(InitStatsd(&w, daemon, StatsdStrings({"bytes_in"}), StatsdStrings({})));
  ASSERT_FALSE(w.WriteData(base::Context(), {}));
  EXPECT_FALSE(log.Has("Attempting to write")) << log.Text();
  // The string element is skipped without an "unexpected type" entry, yet "Purged 2" counts it, as
  // the total is the batch size.
  ASSERT_FALSE(w.WriteData(
      base::Context(), {Dynamic::Of(StatsdRecord()), Dynamic::Of(std::string("not a record"))}));
  EXPECT_TRUE(daemon.Receive().empty());
  EXPECT_TRUE(log.Has("Purged 2 records...")) << log.Text();
  EXPECT_FALSE(log.Has("unexpected type")) << log.Text();
}

// Record values must not be able to add samples or split the line.
TEST(StatsdUlvo, RecordValuesCannotInjectSamples) {
  testing::LogCapture log;
  testing::UDPListener daemon;
  StatsdUlvo w;
  ASSERT_FALSE(InitStatsd(&w, daemon, StatsdStrings({"request_time"}),
                          StatsdStrings({"api_name", "api_id"})));
  AnalyticsRecord r = StatsdRecord();
  r.APIName = "x:1|c\nevil:99|ms";
  r.APIID = "<a&b>";
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(r)}));
  EXPECT_EQ(daemon.Receive(),
            std::vector<std::string>{"request_time.x1c\\nevil99ms.\\u003ca\\u0026b\\u003e:12|ms"});
}

// An address that stops resolving after Init: a batch tries again every
// 5 s only until its context ends, and fails unsent; once the address
// works again the next batch is sent.
TEST(StatsdUlvo, AnAddressThatCannotBeUsedEndsTheBatchAtTheCallersDeadline) {
  testing::LogCapture log;
  testing::UDPListener daemon;
  StatsdUlvo w;
  ASSERT_FALSE(InitStatsd(&w, daemon, StatsdStrings({"request_time"}), StatsdStrings({})));
  // The settings record is the exporter's own; only the test changes it.
  std::string& address = const_cast<StatsdConf*>(w.Conf())->Address;
  // An unknown service name makes the lookup itself fail, so the test needs no broken network.
  address = "127.0.0.1:no-such-port";

  // 300 ms is far below the 5 s between tries, so the call can return in time only if the wait
  // itself watches the context.
  auto [ctx, cancel] = base::WithTimeout(base::Context(), base::kMillisecond * 300);
  const auto start = std::chrono::steady_clock::now();
  base::Error err = w.WriteData(ctx, {Dynamic::Of(StatsdRecord())});
  const auto took = std::chrono::steady_clock::now() - start;
  cancel();
  EXPECT_EQ(err.Message(),
            "statsd: no connection (dial udp 127.0.0.1:no-such-port: Servname not supported for "
            "ai_socktype): context deadline exceeded");
  EXPECT_TRUE(base::Is(err, base::DeadlineExceeded));
  EXPECT_LT(took, std::chrono::seconds(5)) << "waited for the next try";
  EXPECT_TRUE(log.Has("statsD connection failed retrying in 5 seconds:dial udp")) << log.Text();
  EXPECT_FALSE(log.Has("Purged 1 records...")) << log.Text();

  // The same exporter must work again without a second Init, which needs the address to be read
  // anew for the batch.
  address = daemon.Address();
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(StatsdRecord())}));
  EXPECT_EQ(daemon.Receive(), std::vector<std::string>{"request_time.:12|ms"});
}

TEST(StatsdUlvo, TimeStampPieceUsesLocalZoneWithDashes) {
  testing::LogCapture log;
  testing::UDPListener daemon;
  StatsdUlvo w;
  ASSERT_FALSE(InitStatsd(&w, daemon, StatsdStrings({}), StatsdStrings({})));
  AnalyticsRecord r = StatsdRecord();
  // The quarter second must not appear in the mapping: the expected text is built from the whole
  // second.
  r.TimeStamp = base::Time::Unix(1714558830, 250000000).UTC();
  const StatsdMapping m = w.getMappings(r);
  const std::string want = base::Time::Unix(1714558830, 0).Local().String();
  std::string dashed = want;
  for (char& c : dashed) {
    if (c == ':') c = '-';
  }
  EXPECT_EQ(std::get<std::string>(m.at("time_stamp")), dashed);
  // Without separated_method the method is no entry of its own but the start of "path".
  EXPECT_EQ(m.count("method"), 0u);
  EXPECT_EQ(std::get<std::string>(m.at("path")), "GET/users");
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
