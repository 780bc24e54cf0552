/*
 * Takes analytics records through the Resurface exporter, from raw HTTP text to the message that
 * is posted or queued. The first tests call mapRawData directly; the others run the ulvo through
 * Init, WriteData, Flush and Shutdown against a local HTTP server and a captured log. Messages
 * leave in the background, so the tests that inspect posted bodies call Shutdown first. Several
 * put marked secrets into the records and then search the output or the log for them.
 */
#include "analytics/ulvos/exporters/resurface.h"

#include <gtest/gtest.h>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "cloud/crypto/crypto.h"
#include "httpclient/testing_http_server.h"

namespace norq::analytics::ulvos::exporters {
namespace {

using reflect::Dynamic;

// Builds a record as the exporter expects it, with both raw messages in Base64. ResponseCode and
// the path stay unset, so a test sees what is taken from the raw text unless it sets them itself.
AnalyticsRecord ResurfaceRecord(const std::string& req, const std::string& resp) {
  AnalyticsRecord r;
  r.RawRequest = cloud::crypto::Base64(req);
  r.RawResponse = cloud::crypto::Base64(resp);
  r.IPAddress = "10.0.0.9";
  // The extra 0.9 seconds show that the message's "now" is cut to whole seconds: it comes out as
  // 1700000000000 milliseconds, not 1700000000900.
  r.TimeStamp = base::Time::Unix(1700000000, 900000000).UTC();
  r.RequestTime = 42;
  return r;
}

TEST(ResurfaceMapRawData, BuildsRequestAndResponseFromTheRawMessages) {
  // A path in the record replaces the one in the request line but keeps its query: "/b" with
  // "/a?x=1" gives "/b?x=1". With no path in the record, the request line decides; a relative
  // target gains a leading slash and an absolute URL stays as it is.
  struct Case {
    const char* path;
    const char* requestLine;
    const char* url;
  } cases[] = {
      {"/b", "GET /a?x=1 HTTP/1.1", "/b?x=1"},
      {"", "GET /a?x=1 HTTP/1.1", "/a?x=1"},
      {"", "GET a/b HTTP/1.1", "/a/b"},
      {"", "GET http://h.example/c HTTP/1.1", "http://h.example/c"},
  };
  for (const Case& c : cases) {
    AnalyticsRecord r = ResurfaceRecord(std::string(c.requestLine) + "\r\nHost: h.example\r\n\r\n",
                                        "HTTP/1.1 404 Not Found\r\n\r\n");
    r.Path = c.path;
    std::map<std::string, std::string> custom;
    ResurfaceRequest req;
    ResurfaceResponse resp;
    ASSERT_FALSE(mapRawData(r, &custom, &req, &resp)) << c.requestLine;
    EXPECT_EQ(req.URLText, c.url);
    EXPECT_EQ(req.Method, "GET");
    EXPECT_EQ(req.Host, "h.example");
    // The record has no ResponseCode, so the status comes from the raw status line.
    EXPECT_EQ(resp.StatusCode, 404);
  }
}

TEST(ResurfaceMapRawData, HeadersTrailersAndCustomFields) {
  AnalyticsRecord r = ResurfaceRecord(
      "POST /p HTTP/1.1\r\nx-forwarded-for: 1.1.1.1\r\ncontent-type: a: b\r\n\r\nbody",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Sum\r\n\r\n"
      "4\r\nwiki\r\n0\r\nX-Sum: 9\r\n");
  // Differs from the 200 in the raw status line on purpose: a code set in the record wins.
  r.ResponseCode = 201;
  r.APIID = "api";
  r.OrgID = "org";
  std::map<std::string, std::string> custom;
  ResurfaceRequest req;
  ResurfaceResponse resp;
  ASSERT_FALSE(mapRawData(r, &custom, &req, &resp));
  // The header is found under its canonical spelling although it was sent in lower case, and a
  // forwarded address that is already there is not replaced by the record's IPAddress, 10.0.0.9.
  EXPECT_EQ(req.Header["X-Forwarded-For"], std::vector<std::string>{"1.1.1.1"});
  EXPECT_EQ(req.Header["Content-Type"], std::vector<std::string>{"a"});
  EXPECT_EQ(req.Body, "body");
  EXPECT_EQ(resp.StatusCode, 201);
  // The trailer announced by the Trailer header ends up among the headers and is cut from the
  // body, which otherwise keeps its chunk framing.
  EXPECT_EQ(resp.Header["X-Sum"], std::vector<std::string>{"9"});
  EXPECT_EQ(resp.Body, "4\r\nwiki\r\n0\r\n");
  // Only identifiers that are set become custom fields; the record has no API key, so there is no
  // entry for one.
  EXPECT_EQ(custom,
            (std::map<std::string, std::string>{{"vorl-API-ID", "api"}, {"vorl-Org-ID", "org"}}));

  // The output objects still hold the previous record's values. The single address expected below
  // shows that the headers are replaced and not added to, and that IPAddress fills in when the
  // request names no forwarded address.
  AnalyticsRecord plain = ResurfaceRecord("GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n");
  ASSERT_FALSE(mapRawData(plain, &custom, &req, &resp));
  EXPECT_EQ(req.Header["X-Forwarded-For"], std::vector<std::string>{"10.0.0.9"});

  // One message that cannot be read is enough to fail the mapping: an empty request beside a good
  // response, then a good request beside a bad status line.
  for (auto [rawReq, rawResp] : {std::pair<const char*, const char*>{"", "HTTP/1.1 200 OK\r\n"},
                                 {"GET / HTTP/1.1\r\n", "garbage"}}) {
    AnalyticsRecord bad = ResurfaceRecord(rawReq, rawResp);
    EXPECT_TRUE(mapRawData(bad, &custom, &req, &resp)) << rawReq << rawResp;
  }
}

// The members outlive the ulvo that each test creates in its body, so a late post or log line
// still finds the server and the capture alive.
class ResurfaceTest : public ::testing::Test {
 protected:
  testing::LogCapture log_;
  httpclient::testing::HTTPServer server_;
};

TEST_F(ResurfaceTest, DisabledWithoutAUsableURLAndReportsUnwrittenRecords) {
  ResurfaceUlvo w;
  // Without a capture URL Init returns an error, yet the object stays usable: WriteData reports
  // how many records it did not write, Flush returns an error, and Shutdown succeeds.
  EXPECT_EQ(w.Init(Dynamic::Of(Dynamic::Object{})).Message(), "logger is not enabled");
  EXPECT_TRUE(log_.Has("Resurface Ulvo Initialized (Logger disabled)")) << log_.Text();
  AnalyticsRecord r = ResurfaceRecord("GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n");
  EXPECT_EQ(w.WriteData(base::Context(), {Dynamic::Of(r)}).Message(),
            "resurface ulvo is not running: 1 records not written");
  EXPECT_TRUE(w.Flush());
  EXPECT_FALSE(w.Shutdown());
}

TEST_F(ResurfaceTest, ShutdownDrainsQueuedBatchesBeforeStopping) {
  ResurfaceUlvo w;
  ASSERT_FALSE(
      w.Init(Dynamic::Of(Dynamic::Object{{"capture_url", Dynamic::Of(server_.URL() + "/message")},
                                         {"rules", Dynamic::Of(std::string("include debug"))}})));
  EXPECT_EQ(w.Conf()->Rules, "include debug");
  AnalyticsRecord r = ResurfaceRecord("GET /a?x=1 HTTP/1.1\r\nHost: h\r\n\r\n",
                                      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nok");
  r.APIKey = "k";
  // With no raw request to map, this record is dropped and logged. Each WriteData below therefore
  // yields one message, not two.
  AnalyticsRecord bare;
  for (int i = 0; i < 4; ++i) {
    ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(r), Dynamic::Of(bare)}));
  }
  // Flush is not final: the second round of writes is accepted after it and has to reach the
  // server as well.
  ASSERT_FALSE(w.Flush());
  for (int i = 0; i < 4; ++i) {
    ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(r), Dynamic::Of(bare)}));
  }
  ASSERT_FALSE(w.Shutdown());
  // After Shutdown a write is refused with an error instead of being queued where nothing would
  // send it.
  EXPECT_TRUE(w.WriteData(base::Context(), {Dynamic::Of(r)}));
  // The bodies are joined because the number of posts, and how the messages are spread over them,
  // is not fixed.
  std::string sent;
  for (const auto& q : server_.Requests()) {
    EXPECT_EQ(q.target, "/message");
    sent += q.body;
  }
  // Each message ends in one newline: 2 rounds × 4 writes × 1 record that can be mapped = 8.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '\n'), 8) << sent;
  // Also fixes the order of the details. The URL is made absolute from the Host header, the
  // forwarded address comes from IPAddress, and "interval" is the record's RequestTime.
  EXPECT_NE(
      sent.find(
          R"(["request_method","GET"],["request_url","http://h/a?x=1"],["request_header:host","h"],["request_header:x-forwarded-for","10.0.0.9"],["response_code","200"],["response_header:content-type","text/plain"],["response_body","ok"],["custom_field:vorl-api-key","k"],["now","1700000000000"],["interval","42"]])"),
      std::string::npos)
      << sent;
  EXPECT_TRUE(log_.Has("Record dropped. Please enable Detailed Logging.")) << log_.Text();
  // The count is the size of the batch, so it includes the bare record that was dropped.
  EXPECT_TRUE(log_.Has("Wrote 2 records...")) << log_.Text();
}

// What the capture URL receives is what the rules let through: by default
// no credential (no credential header, no API key, no query), with
// "include strict" no body either, and nothing at all of a message a stop
// rule matches; with "include debug" the operator asked for everything.
TEST_F(ResurfaceTest, RulesDecideWhatLeavesTheProcess) {
  // The pieces in notSent are searched for in the whole posted text, so a header's name counts as
  // much as its value.
  struct Case {
    const char* rules;
    std::vector<std::string> sent, notSent;
  } cases[] = {
      {"",
       {R"(["request_url","http://h/a"])", R"(["request_header:content-type","text/plain"])",
        R"(["request_body","pw=hunter2"])", R"(["custom_field:vorl-api-id","api-1"])"},
       {"authorization", "cookie", "Bearer", "key=k1", "secret-key", "tok-1"}},
      {"include strict",
       {R"(["request_url","http://h/a"])"},
       {"authorization", "cookie", "hunter2", "request_body", "response_body", "key=k1",
        "secret-key", "tok-1"}},
      {"include debug\n/request_url/ stop_if_found /health/",
       {R"(["request_url","http://h/a?key=k1"])", R"(["custom_field:vorl-api-key","secret-key"])",
        R"(["request_header:x-auth-token","tok-1"])"},
       {"/health"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    // A server for each row, so that a message from one rule set cannot satisfy or break the
    // checks of the next.
    httpclient::testing::HTTPServer server;
    ResurfaceUlvo w;
    ASSERT_FALSE(
        w.Init(Dynamic::Of(Dynamic::Object{{"capture_url", Dynamic::Of(server.URL() + "/message")},
                                           {"rules", Dynamic::Of(std::string(c.rules))}})));
    AnalyticsRecord r = ResurfaceRecord(
        "POST /a?key=k1 HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer t\r\nCookie: c=1\r\n"
        "X-Auth-Token: tok-1\r\nContent-Type: text/plain\r\n\r\npw=hunter2",
        "HTTP/1.1 200 OK\r\nSet-Cookie: s=1\r\n\r\nok");
    r.APIKey = "secret-key";
    r.APIID = "api-1";
    // Matters for the last row, where the stop rule has to drop this message while the other
    // record in the same batch still goes out.
    AnalyticsRecord health =
        ResurfaceRecord("GET /health HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n");
    ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(r), Dynamic::Of(health)}));
    ASSERT_FALSE(w.Shutdown());
    std::string sent;
    for (const auto& q : server.Requests()) sent += q.body;
    for (const std::string& piece : c.sent) EXPECT_NE(sent.find(piece), std::string::npos) << sent;
    for (const std::string& piece : c.notSent) {
      EXPECT_EQ(sent.find(piece), std::string::npos) << piece << " in " << sent;
    }
  }
  // The capture URL is usable here, so only the rules can make Init fail. The error is both
  // returned and logged.
  ResurfaceUlvo bad;
  EXPECT_EQ(
      bad.Init(Dynamic::Of(Dynamic::Object{{"capture_url", Dynamic::Of(server_.URL())},
                                           {"rules", Dynamic::Of(std::string("frobnicate"))}}))
          .Message(),
      "invalid rule on line 1 (frobnicate): unknown rule");
  EXPECT_TRUE(log_.Has("invalid rule on line 1 (frobnicate): unknown rule")) << log_.Text();
}

// With a queue setting the messages stay in memory, after the entries the
// setting gave, up to the queue's bound; nothing is posted.
TEST_F(ResurfaceTest, QueueSettingKeepsTheMessagesInMemory) {
  ResurfaceUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(
      Dynamic::Object{{"queue", Dynamic::Of(Dynamic::List{Dynamic::Of(std::string("earlier"))})},
                      {"rules", Dynamic::Of(std::string("include debug"))}})));
  AnalyticsRecord r = ResurfaceRecord("GET /q HTTP/1.1\r\n\r\n", "HTTP/1.1 204 No Content\r\n\r\n");
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(r)}));
  // WriteData only hands the batch over, so the flush comes before the queue is read.
  ASSERT_FALSE(w.Flush());
  const std::vector<std::string> queue = w.Queue();
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0], "earlier");
  // rfind from position 0 tests for a prefix. The request has no Host header, so its URL stays the
  // bare path "/q".
  EXPECT_EQ(queue[1].rfind(R"([["request_method","GET"],["request_url","/q"])", 0), 0u) << queue[1];
  EXPECT_TRUE(server_.Requests().empty());
  ASSERT_FALSE(w.Shutdown());

  std::unique_ptr<ResurfaceClient> full;
  // One slot is left free: the first of the two messages below takes it, and the second is dropped
  // with a log line while the size stays at the limit.
  ASSERT_FALSE(
      ResurfaceClient::New("", "", std::vector<std::string>(kResurfaceQueueLimit - 1, "x"), &full));
  ResurfaceRequest req;
  req.Method = "GET";
  for (int i = 0; i < 2; ++i) full->SendHTTPMessage({}, req, 0, 0, {});
  EXPECT_EQ(full->Queue().size(), kResurfaceQueueLimit);
  EXPECT_TRUE(log_.Has("Resurface message dropped: the queue is full")) << log_.Text();
}

TEST_F(ResurfaceTest, RecordsThatCannotBeMappedAreLoggedByTheirIdentifiers) {
  ResurfaceUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(Dynamic::Object{{"capture_url", Dynamic::Of(server_.URL())}})));
  // The three records fail at different steps: a request line without a target, a status that is
  // not a number, and a URL that does not parse. Each holds "secret" in or near the broken part,
  // where an error that quoted its input would show it.
  AnalyticsRecord line = ResurfaceRecord("GET\r\nAuthorization: secret-token\r\n\r\n", "");
  line.APIID = "api-9";
  line.OrgID = "org-9";
  line.APIKey = "secret-key";
  AnalyticsRecord status =
      ResurfaceRecord("GET /s?token=secret-token HTTP/1.1\r\n\r\n", "HTTP/1.1 secret-token\r\n");
  status.Path = "/s";
  AnalyticsRecord url = ResurfaceRecord("GET http://[secret-token HTTP/1.1\r\n\r\n", "");
  // Records that cannot be mapped do not make the write fail; the log is the only place that tells
  // of them.
  ASSERT_FALSE(
      w.WriteData(base::Context(), {Dynamic::Of(line), Dynamic::Of(status), Dynamic::Of(url)}));
  ASSERT_FALSE(w.Shutdown());
  for (const char* message :
       {"malformed request line", "malformed status line", "malformed request URL", "api_id=api-9",
        "org_id=org-9", R"(path="/s")"}) {
    EXPECT_TRUE(log_.Has(message)) << message << " not in " << log_.Text();
  }
  // The plain word covers both the token and the API key.
  EXPECT_FALSE(log_.Has("secret")) << log_.Text();
}

// A capture URL that refuses the messages is reported by their number and
// the status, never by what they hold.
TEST_F(ResurfaceTest, ARefusingCaptureURLIsReportedWithoutTheMessages) {
  server_.SetStatus(500);
  ResurfaceUlvo w;
  ASSERT_FALSE(
      w.Init(Dynamic::Of(Dynamic::Object{{"capture_url", Dynamic::Of(server_.URL())},
                                         {"rules", Dynamic::Of(std::string("include debug"))}})));
  AnalyticsRecord r = ResurfaceRecord("GET /a HTTP/1.1\r\nAuthorization: secret-token\r\n\r\n",
                                      "HTTP/1.1 200 OK\r\n\r\nsecret-body");
  r.APIKey = "secret-key";
  // The write succeeds because posting happens later. Shutdown reports no error for the refused
  // post either, so the log line is what tells of the loss.
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(r)}));
  ASSERT_FALSE(w.Shutdown());
  // The HTTP client tried three times.
  EXPECT_EQ(server_.Requests().size(), 3u);
  // Shows that the secret was in the posted message, without which its absence from the log would
  // prove nothing.
  EXPECT_NE(server_.Requests()[0].body.find("secret-token"), std::string::npos);
  EXPECT_TRUE(log_.Has("Couldn't submit 1 messages to resurface: status 500")) << log_.Text();
  EXPECT_FALSE(log_.Has("secret")) << log_.Text();
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
