/*
 * Checks the Resurface exporter in two layers. The first tests call mapRawData directly on records
 * holding Base64 raw messages and compare the request, response and custom fields it fills in. The
 * others drive a ResurfaceUlvo through Init, WriteData, Flush and Shutdown, with a local HTTP
 * listener standing in for the capture server and the log captured. An error object converts to
 * true when it holds an error, so ASSERT_FALSE means success throughout.
 */
#include "analytics/ulvos/resurface.h"

#include <gtest/gtest.h>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/testing_http_listener.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "cloud/crypto/crypto.h"

namespace norq::analytics::ulvos {
namespace {

using reflect::Dynamic;

// The raw messages are stored Base64-encoded because mapRawData decodes them. The time carries a
// fraction of 0.9 s, yet the message expected in the shutdown test has "now" as 1700000000000, so
// the milliseconds come from whole seconds. RequestTime 42 comes back there as "interval".
AnalyticsRecord ResurfaceRecord(const std::string& req, const std::string& resp) {
  AnalyticsRecord r;
  r.RawRequest = cloud::crypto::Base64(req);
  r.RawResponse = cloud::crypto::Base64(resp);
  r.IPAddress = "10.0.0.9";
  r.TimeStamp = base::Time::Unix(1700000000, 900000000).UTC();
  r.RequestTime = 42;
  return r;
}

TEST(ResurfaceMapRawData, BuildsRequestAndResponseFromTheRawMessages) {
  struct Case {
    // A non-empty path replaces that of the request line and keeps the query: "/b" with "/a?x=1"
    // gives "/b?x=1". An empty one leaves the target as it was, apart from the leading slash "a/b"
    // gains.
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
    EXPECT_EQ(resp.StatusCode, 404);
  }
}

TEST(ResurfaceMapRawData, HeadersTrailersAndCustomFields) {
  AnalyticsRecord r = ResurfaceRecord(
      "POST /p HTTP/1.1\r\nx-forwarded-for: 1.1.1.1\r\ncontent-type: a: b\r\n\r\nbody",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Sum\r\n\r\n"
      "4\r\nwiki\r\n0\r\nX-Sum: 9\r\n");
  // A response code on the record wins over the status line, so 201 is expected although the raw
  // text says 200. The test above sets none and gets the 404 of its status line.
  r.ResponseCode = 201;
  r.APIID = "api";
  r.OrgID = "org";
  std::map<std::string, std::string> custom;
  ResurfaceRequest req;
  ResurfaceResponse resp;
  ASSERT_FALSE(mapRawData(r, &custom, &req, &resp));
  EXPECT_EQ(req.Header["X-Forwarded-For"], std::vector<std::string>{"1.1.1.1"});
  EXPECT_EQ(req.Header["Content-Type"], std::vector<std::string>{"a"});
  EXPECT_EQ(req.Body, "body");
  EXPECT_EQ(resp.StatusCode, 201);
  // The trailer ends up among the headers and is cut from the body, while the chunk sizes stay in
  // the body undecoded.
  EXPECT_EQ(resp.Header["X-Sum"], std::vector<std::string>{"9"});
  EXPECT_EQ(resp.Body, "4\r\nwiki\r\n0\r\n");
  // The whole map is compared, so this also shows that a field left empty, such as APIKey, adds no
  // entry.
  EXPECT_EQ(custom,
            (std::map<std::string, std::string>{{"vorl-API-ID", "api"}, {"vorl-Org-ID", "org"}}));

  AnalyticsRecord plain = ResurfaceRecord("GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n");
  ASSERT_FALSE(mapRawData(plain, &custom, &req, &resp));
  EXPECT_EQ(req.Header["X-Forwarded-For"], std::vector<std::string>{"10.0.0.9"});

  // One bad side is enough for an error: first an empty request with a good response, then the
  // reverse.
  for (auto [rawReq, rawResp] : {std::pair<const char*, const char*>{"", "HTTP/1.1 200 OK\r\n"},
                                 {"GET / HTTP/1.1\r\n", "garbage"}}) {
    AnalyticsRecord bad = ResurfaceRecord(rawReq, rawResp);
    EXPECT_TRUE(mapRawData(bad, &custom, &req, &resp)) << rawReq << rawResp;
  }
}

class ResurfaceTest : public ::testing::Test {
 protected:
  // The fixture's members outlive the writer, a local of the test body, so the listener is still
  // up while the writer shuts down.
  testing::LogCapture log_;
  testing::HTTPListener server_;
};

TEST_F(ResurfaceTest, DisabledWithoutAUsableURLAndReportsUnwrittenRecords) {
  ResurfaceUlvo w;
  EXPECT_EQ(w.Init(Dynamic::Of(Dynamic::Object{})).Message(), "logger is not enabled");
  EXPECT_TRUE(log_.Has("Resurface Ulvo Initialized (Logger disabled)")) << log_.Text();
  AnalyticsRecord r = ResurfaceRecord("GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n");
  EXPECT_EQ(w.WriteData(base::Context(), {Dynamic::Of(r)}).Message(),
            "resurface ulvo is not running: 1 records not written");
  // A disabled writer reports an error from Flush, but Shutdown still succeeds as there is nothing
  // to stop.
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
  // A record without raw messages yields no capture message; it is dropped with a log line and
  // does not fail the batch.
  AnalyticsRecord bare;
  for (int i = 0; i < 4; ++i) {
    ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(r), Dynamic::Of(bare)}));
  }
  ASSERT_FALSE(w.Flush());
  for (int i = 0; i < 4; ++i) {
    ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(r), Dynamic::Of(bare)}));
  }
  ASSERT_FALSE(w.Shutdown());
  EXPECT_TRUE(w.WriteData(base::Context(), {Dynamic::Of(r)}));
  std::string sent;
  for (const auto& q : server_.Requests()) {
    EXPECT_EQ(q.target, "/message");
    sent += q.body;
  }
  // Two rounds of four writes with one usable record each give 8 lines. The bodies are joined
  // first because how messages are spread over posts is not fixed.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), '\n'), 8) << sent;
  EXPECT_NE(
      sent.find(
          R"(["request_method","GET"],["request_url","http://h/a?x=1"],["request_header:host","h"],["request_header:x-forwarded-for","10.0.0.9"],["response_code","200"],["response_header:content-type","text/plain"],["response_body","ok"],["custom_field:vorl-api-key","k"],["now","1700000000000"],["interval","42"]])"),
      std::string::npos)
      << sent;
  EXPECT_TRUE(log_.Has("Record dropped. Please enable Detailed Logging.")) << log_.Text();
  EXPECT_TRUE(log_.Has("Wrote 2 records...")) << log_.Text();
}

}  // namespace
}  // namespace norq::analytics::ulvos
