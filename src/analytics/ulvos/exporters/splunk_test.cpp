/*
 * Runs SplunkUlvo against a local HTTP server and checks the bodies, headers and errors that
 * result. The fixture supplies working settings and a writer whose retry pauses are replaced by a
 * no-op, so tests with retries do not wait. Most tests change a few settings, start a writer, feed
 * it the fixed sample record and compare exact text. The last two need more: one a handler that
 * stalls, the other certificates from a directory named by an environment variable.
 */
#include "analytics/ulvos/exporters/splunk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "httpclient/testing_http_server.h"

namespace norq::analytics::ulvos::exporters {
namespace {

using reflect::Dynamic;

// The values are fixed so that events can be compared as whole strings. The 5000 nanoseconds show
// up as .000005 in time_stamp and vanish from the event's time. Host is set although the default
// fields leave it out, which lets the default event test prove its absence.
AnalyticsRecord SplunkRecord() {
  AnalyticsRecord r;
  r.Method = "GET";
  r.Host = "h.example";
  r.Path = "/p";
  r.ResponseCode = 200;
  r.APIKey = "0123456789";
  r.TimeStamp = base::Time::Unix(1700000000, 5000).UTC();
  r.APIVersion = "v";
  r.APIName = "n";
  r.APIID = "a1";
  r.OrgID = "org";
  r.OauthID = "o";
  r.RequestTime = 12;
  r.RawRequest = "cmVx";
  r.RawResponse = "cmVz";
  r.IPAddress = "1.2.3.4";
  r.Tags = {"t-1", "skip-a", "skip-b", "t-2"};
  return r;
}

// Builds the untyped list form that decoded settings have, so Fields and IgnoreTagPrefixList go
// through the real decoding.
Dynamic::List SplunkNames(std::initializer_list<const char*> names) {
  Dynamic::List out;
  for (const char* n : names) out.push_back(Dynamic::Of(std::string(n)));
  return out;
}

class SplunkTest : public ::testing::Test {
 protected:
  Dynamic::Object Settings() {
    Dynamic::Object conf;
    conf["collector_token"] = Dynamic::Of(std::string("tok"));
    // The odd path and the query are deliberate: the path has to be replaced and x=1 has to
    // survive.
    conf["collector_url"] = Dynamic::Of(server_.URL() + "/some/other/path?x=1");
    return conf;
  }
  std::unique_ptr<SplunkUlvo> Started(const Dynamic::Object& conf) {
    auto w = std::make_unique<SplunkUlvo>();
    base::Error err = w->Init(Dynamic::Of(conf));
    EXPECT_FALSE(err) << err.Message();
    // The null check matters because the expectation above does not stop the function when Init
    // fails. Client() is const, but the unique_ptr inside it still gives access to a retry object
    // that can be changed.
    if (w->Client() != nullptr) w->Client()->retry->SetSleepForTesting([](base::Duration) {});
    return w;
  }
  // Declared before server_, so it is constructed first and destroyed last.
  testing::LogCapture log_;
  httpclient::testing::HTTPServer server_;
};

// Each case either drops a required setting or adds a TLS file that cannot be used: one path does
// not exist, the other names a file that is not PEM.
TEST_F(SplunkTest, InitRefusesMissingSettingsAndUnreadableTLSFiles) {
  struct Case {
    const char* drop;
    const char* key;
    const char* value;
    const char* error;
  } cases[] = {
      {"collector_token", nullptr, nullptr, "Empty settings"},
      {"collector_url", nullptr, nullptr, "Empty settings"},
      {nullptr, "ssl_ca_file", "/nonexistent/ca.pem",
       R"(failed to configure TLS for splunk client: failed to read CA certificate file "/nonexistent/ca.pem")"},
      {nullptr, "ssl_ca_file", "/etc/hostname",
       R"(failed to configure TLS for splunk client: failed to parse CA certificate from file "/etc/hostname": invalid PEM data)"},
  };
  for (const Case& c : cases) {
    auto conf = Settings();
    if (c.drop) conf.erase(c.drop);
    if (c.key) conf[c.key] = Dynamic::Of(std::string(c.value));
    SplunkUlvo w;
    base::Error err = w.Init(Dynamic::Of(conf));
    // Only the beginning is compared, leaving room for further detail after the expected text.
    EXPECT_EQ(err.Message().substr(0, std::string(c.error).size()), c.error) << err.Message();
  }
  // The failures have to come back as errors from Init, not as a request to end the process.
  EXPECT_EQ(log_.ExitStatus(), 0);
}

TEST_F(SplunkTest, DefaultEventHoldsTheFourteenFieldsAtTheCollectorPath) {
  auto w = Started(Settings());
  EXPECT_EQ(w->Client()->CollectorURL, server_.URL() + "/services/collector/event/1.0?x=1");
  ASSERT_FALSE(w->WriteData(base::Context(), {Dynamic::Of(SplunkRecord())}));
  auto reqs = server_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/services/collector/event/1.0?x=1");
  // The line end belongs to the search, so a longer token would not match.
  EXPECT_NE(reqs[0].headers.find("Authorization: Splunk tok\r\n"), std::string::npos);
  // The keys are in alphabetical order, not in the order of the default list, because Event
  // gathers them in a sorted map.
  EXPECT_EQ(
      reqs[0].body,
      R"({"time":1700000000,"event":{"api_id":"a1","api_key":"0123456789","api_name":"n","api_version":"v","ip_address":"1.2.3.4","method":"GET","oauth_id":"o","org_id":"org","path":"/p","raw_request":"cmVx","raw_response":"cmVz","request_time":12,"response_code":200,"time_stamp":"2023-11-14T22:13:20.000005Z"}})");
  EXPECT_TRUE(log_.Has("Purged 1 records...")) << log_.Text();
}

// Calls Event directly, so nothing is posted. The name "nothing" matches no field and leaves no
// trace, while latency, never set in the record, appears with zeros.
TEST_F(SplunkTest, SelectedFieldsFilterTagsAndSkipUnknownNames) {
  auto conf = Settings();
  conf["fields"] = Dynamic::Of(SplunkNames({"tags", "nothing", "host", "latency", "track_path"}));
  conf["ignore_tag_prefix_list"] = Dynamic::Of(SplunkNames({"skip-"}));
  auto w = Started(conf);
  const AnalyticsRecord r = SplunkRecord();
  EXPECT_EQ(
      w->Event(r),
      R"({"time":1700000000,"event":{"host":"h.example","latency":{"total":0,"upstream":0,"gateway":0},"tags":["t-1","t-2"],"track_path":false}})");
  // Filtering works on a copy, so the record keeps its four tags.
  EXPECT_EQ(r.Tags.size(), 4u);
}

// Covers both sides of the length comparison: ten characters with 4 visible are masked, four with
// 4 are not. An empty key stays empty because its size 0 does not exceed 0, and -3 behaves as 0.
TEST_F(SplunkTest, ObfuscatesKeysBeyondTheVisibleLength) {
  struct Case {
    int64_t visible;
    const char* key;
    const char* shown;
  } cases[] = {
      {4, "0123456789", "****6789"}, {4, "0123", "0123"}, {0, "01", "****"}, {0, "", ""},
      {-3, "abc", "****"},
  };
  for (const Case& c : cases) {
    auto conf = Settings();
    conf["obfuscate_api_keys"] = Dynamic::Of(true);
    conf["obfuscate_api_keys_length"] = Dynamic::Of(c.visible);
    conf["fields"] = Dynamic::Of(SplunkNames({"api_key"}));
    auto w = Started(conf);
    AnalyticsRecord r = SplunkRecord();
    r.APIKey = c.key;
    EXPECT_EQ(w->Event(r),
              std::string(R"({"time":1700000000,"event":{"api_key":")") + c.shown + "\"}}");
  }
}

// Without a configured limit, Init has to put in the default; with a limit of 100 bytes, the
// events have to split at the right places.
TEST_F(SplunkTest, BatchesConcatenateEventsUnderTheLimit) {
  auto conf = Settings();
  conf["fields"] = Dynamic::Of(SplunkNames({"path"}));
  conf["enable_batch"] = Dynamic::Of(true);
  {
    auto w = Started(conf);
    EXPECT_EQ(w->Conf()->BatchMaxContentLength, 838860800);
  }
  conf["batch_max_content_length"] = Dynamic::Of(int64_t(100));
  auto w = Started(conf);
  AnalyticsRecord small = SplunkRecord();  // 44 bytes
  small.Path = "/aaaa";
  AnalyticsRecord big = SplunkRecord();
  // The long path makes an event of 159 bytes, beyond the limit by itself.
  big.Path = std::string(120, 'b');
  const std::string s = w->Event(small), b = w->Event(big);
  ASSERT_EQ(s.size(), 44u);
  ASSERT_FALSE(
      w->WriteData(base::Context(), {Dynamic::Of(small), Dynamic::Of(small), Dynamic::Of(small),
                                     Dynamic::Of(big), Dynamic::Of(small)}));
  auto reqs = server_.Requests();
  // Two small events make 88 bytes and a third would make 132, so the first pair goes out. The
  // third then leaves alone because the big one does not fit beside it, the big one leaves when
  // the last small event arrives, and that one is sent after the loop.
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].body, s + s);
  EXPECT_EQ(reqs[1].body, s);
  EXPECT_EQ(reqs[2].body, b);
  EXPECT_EQ(reqs[3].body, s);
}

// Attempts are one more than the retries: 0 gives 1, and 3 gives 4. Had WriteData gone on to the
// second record, the counts would double.
TEST_F(SplunkTest, FailedRequestEndsTheBatchAfterItsRetries) {
  server_.SetStatus(503, "busy");
  for (auto [retries, attempts] : {std::pair<int64_t, size_t>{0, 1}, {3, 4}}) {
    auto conf = Settings();
    conf["max_retries"] = Dynamic::Of(uint64_t(retries));
    auto w = Started(conf);
    // The server outlives both rounds and keeps counting, so only the difference belongs to this
    // writer.
    const size_t before = server_.Requests().size();
    base::Error err =
        w->WriteData(base::Context(), {Dynamic::Of(SplunkRecord()), Dynamic::Of(SplunkRecord())});
    EXPECT_EQ(err.Message(), "got status code 503 and response 'busy'");
    EXPECT_EQ(server_.Requests().size() - before, attempts);
  }
  EXPECT_FALSE(log_.Has("Purged")) << log_.Text();
}

// A collector that takes the request and never answers holds a batch
// with no deadline of its own only for the writer's time-out.
TEST_F(SplunkTest, AStalledCollectorEndsTheRequestAtTheWritersTimeout) {
  // Shared with the handler, which may still be waking when the test ends.
  struct Stall {
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
  };
  auto stall = std::make_shared<Stall>();
  server_.Handle([stall](const httpclient::testing::HTTPRequest&) {
    std::unique_lock lock(stall->mu);
    // The predicate guards against spurious wake-ups, and the 30 seconds let the handler finish
    // even if the test returns early without releasing it.
    stall->cv.wait_for(lock, std::chrono::seconds(30), [&] { return stall->released; });
    return httpclient::testing::HTTPAnswer{};
  });
  SplunkUlvo w;
  // Has to come before Init, which reads the time-out when it builds the client.
  w.SetTimeout(1);
  ASSERT_FALSE(w.Init(Dynamic::Of(Settings())));
  const auto start = std::chrono::steady_clock::now();
  base::Error err = w.WriteData(base::Context(), {Dynamic::Of(SplunkRecord())});
  const auto took = std::chrono::steady_clock::now() - start;
  {
    // Changing the flag under the mutex means a handler about to wait cannot miss both the change
    // and the notification.
    std::lock_guard lock(stall->mu);
    stall->released = true;
  }
  stall->cv.notify_all();
  EXPECT_EQ(err.Message(),
            "Post \"" + w.Client()->CollectorURL +
                "\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");
  // The lower bound leaves a little slack below the one second set above; the upper one is far
  // below the handler's 30 seconds, so only the time-out can have ended the call.
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(10));
  // No retries are configured, so the timed-out request is not repeated.
  EXPECT_EQ(server_.Requests().size(), 1u);
}

// HTTPS with the test services' CA: the CA file decides trust, the server
// name is what the certificate must carry (the URL's host stays the
// connection's), and a server asking for a client certificate gets it.
TEST_F(SplunkTest, TLSWithCAFileServerNameAndClientCertificate) {
  const char* state = std::getenv("NORQ_TEST_STATE");
  if (state == nullptr || *state == 0) {
    // Where the services are required, a missing directory is a failure, so a skipped test cannot
    // pass unnoticed.
    if (std::getenv("NORQ_TEST_REQUIRE_SERVICES")) FAIL() << "test services are not set";
    GTEST_SKIP() << "NORQ_TEST_STATE is not set";
  }
  const std::string dir = std::string(state) + "/tls/";
  const httpclient::testing::TLSFiles server{dir + "server.crt", dir + "server.key", ""};
  // The third file makes this listener ask for a client certificate signed by that CA; the plain
  // one leaves it empty.
  const httpclient::testing::TLSFiles mutual{dir + "server.crt", dir + "server.key",
                                             dir + "ca.crt"};
  struct Case {
    const char* name;
    httpclient::testing::TLSFiles listener;
    Dynamic::Object tls;
    bool ok;
  } cases[] = {
      {"trusted by the CA file", server, {{"ssl_ca_file", Dynamic::Of(dir + "ca.crt")}}, true},
      {"system roots do not know the test CA", server, {}, false},
      {"server name in the certificate",
       server,
       {{"ssl_ca_file", Dynamic::Of(dir + "ca.crt")},
        {"ssl_server_name", Dynamic::Of(std::string("localhost"))}},
       true},
      {"server name not in the certificate",
       server,
       {{"ssl_ca_file", Dynamic::Of(dir + "ca.crt")},
        {"ssl_server_name", Dynamic::Of(std::string("other.example"))}},
       false},
      {"client certificate given",
       mutual,
       {{"ssl_ca_file", Dynamic::Of(dir + "ca.crt")},
        {"ssl_cert_file", Dynamic::Of(dir + "client.crt")},
        {"ssl_key_file", Dynamic::Of(dir + "client.key")}},
       true},
      {"client certificate missing", mutual, {{"ssl_ca_file", Dynamic::Of(dir + "ca.crt")}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets its own server, since the certificates belong to the listener.
    httpclient::testing::HTTPServer hec(c.listener);
    Dynamic::Object conf = c.tls;
    conf["collector_token"] = Dynamic::Of(std::string("tok"));
    conf["collector_url"] = Dynamic::Of(hec.URL());
    auto w = Started(conf);
    base::Error err = w->WriteData(base::Context(), {Dynamic::Of(SplunkRecord())});
    if (!c.ok) {
      EXPECT_TRUE(err);
      // A failed handshake has to stop the exchange before any request, and with it the token,
      // reaches the server.
      EXPECT_TRUE(hec.Requests().empty());
      continue;
    }
    ASSERT_FALSE(err) << err.Message();
    auto reqs = hec.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, "/services/collector/event/1.0");
    EXPECT_NE(reqs[0].headers.find(hec.URL().substr(8)), std::string::npos) << reqs[0].headers;
  }
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
