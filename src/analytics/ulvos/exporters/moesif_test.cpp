/*
 * Checks the exporter from the decoding of raw HTTP messages up to the batches that reach a local
 * HTTP server. The first two tests call the parsing functions directly; the others use a fixture
 * that serves a sampling configuration, replaces the random draw and captures the log. Events
 * travel from WriteData through the client's queue to the server, so tests that read the posted
 * bodies call Shutdown first to flush that queue. The draw and the clock are global hooks, which
 * have to be put back after use.
 */
#include "analytics/ulvos/exporters/moesif.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "analytics/analytics_record.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "cloud/crypto/crypto.h"
#include "httpclient/testing_http_server.h"
#include "runtime/testing_task_stack.h"

namespace norq::analytics::ulvos::exporters {
namespace {

using reflect::Dynamic;

// A null body means the message had no blank line after its headers; "" means the blank line was
// there with nothing behind it. A line without a colon is ignored, and of two headers with the
// same name the last wins (x-b is "3"). Masking walks nested objects but not arrays, so the "p"
// inside "l" keeps its 2, and encoding again sorts the keys and turns 1.50 into 1.5. The array
// [1,2] is no object and goes out unchanged even with a mask set.
TEST(MoesifRawData, HeadersBodiesAndMasks) {
  struct Case {
    const char* raw;
    std::vector<std::string> headerMasks, bodyMasks;
    bool disableBody;
    std::map<std::string, std::string> headers;
    const char* body;  // null: absent
  } cases[] = {
      {"GET / HTTP/1.1\r\nAuthorization: secret\r\nX-A:  1 ",
       {"authorization"},
       {},
       false,
       {{"authorization", "*****"}, {"x-a", "1"}},
       nullptr},
      {"GET / HTTP/1.1\r\nX-B: 2\r\nnocolon\r\nX-B: 3\r\n\r\n", {}, {}, false, {{"x-b", "3"}}, ""},
      // White space is Unicode's, as strings.TrimSpace trims it.
      {"GET / HTTP/1.1\r\nX-C:\u00a0v\u3000\r\n\r\n", {}, {}, false, {{"x-c", "v"}}, ""},
      {"HTTP/1.1 200 OK\r\n\r\n[1,2]", {}, {"a"}, false, {}, "WzEsMl0="},
      {"HTTP/1.1 200 "
       "OK\r\n\r\n{\"z\":1.50,\"a\":{\"p\":1},\"l\":[{\"p\":2}],\"n\":{\"p\":{\"q\":3}}}",
       {},
       {"p"},
       false,
       {},
       // {"a":{"p":"*****"},"l":[{"p":2}],"n":{"p":"*****"},"z":1.5}
       "eyJhIjp7InAiOiIqKioqKiJ9LCJsIjpbeyJwIjoyfV0sIm4iOnsicCI6IioqKioqIn0sInoiOjEuNX0="},
      {"HTTP/1.1 200 OK\r\n\r\n{\"a\":1}", {}, {}, true, {}, nullptr},
  };
  for (const Case& c : cases) {
    const reflect::Slice<std::string> hm(c.headerMasks), bm(c.bodyMasks);
    const rawDecoded d = decodeRawData(c.raw, hm, bm, c.disableBody);
    // Copied into an ordered standard map so that the comparison does not depend on the type or
    // order of the decoded one.
    std::map<std::string, std::string> got(d.headers.begin(), d.headers.end());
    EXPECT_EQ(got, c.headers) << c.raw;
    EXPECT_EQ(d.hasBody, c.body != nullptr) << c.raw;
    if (c.body) {
      EXPECT_EQ(d.body, c.body) << c.raw;
    }
  }
}

// The request target counts only when the request line is followed by another line and has all
// three parts; otherwise the default path is returned. The prefix word is cut off and the rest
// trimmed, Unicode spaces included.
TEST(MoesifRawData, URIAndCredentials) {
  EXPECT_EQ(buildURI("GET /a?b=1 HTTP/1.1\r\nHost: h", "/p"), "/a?b=1");
  EXPECT_EQ(buildURI("GET /a?b=1 HTTP/1.1", "/p"), "/p");
  EXPECT_EQ(buildURI("GET /a\r\n", "/p"), "/p");
  EXPECT_EQ(fetchTokenPayload("Bearer  abc ", "Bearer"), "abc");
  EXPECT_EQ(fetchTokenPayload("Bearer\u00a0abc\u2003", "Bearer"), "abc");
  // {"sub":"user-7","n":5}
  const std::string payload = cloud::crypto::Base64URL(R"({"sub":"user-7","n":5})");
  // Only a text claim gives a user ID: the number 5 under "n" yields "", as do a payload that
  // cannot be decoded and an empty one.
  EXPECT_EQ(parseAuthorizationHeader(payload, "sub"), "user-7");
  EXPECT_EQ(parseAuthorizationHeader(payload, "n"), "");
  EXPECT_EQ(parseAuthorizationHeader("!!", "sub"), "");
  EXPECT_EQ(parseAuthorizationHeader("", "sub"), "");
}

// Serves the configuration the sampling tests rely on: 50 for all, 100 for user u-full, 0 for
// company c-none and 30 for company c-30. The rate of u-text is text on purpose, to exercise the
// fallback to the next rate.
class MoesifTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Route("GET /v1/config", 200,
                  R"({"sample_rate":50,"user_sample_rate":{"u-full":100,"u-text":"x"},)"
                  R"("company_sample_rate":{"c-none":0,"c-30":30}})");
    server_.SetHeaders("X-Moesif-Config-Etag: v1\r\n");
    saved_ = moesifDraw;
    // The hook captures this fixture, so TearDown must restore the old one before the fixture is
    // destroyed. Tests choose the outcome through draw_, and its start value 0 passes every rate
    // above 0.
    moesifDraw = [this] { return draw_; };
  }
  void TearDown() override { moesifDraw = saved_; }
  // The bulk numbers are awkward on purpose: a fractional batch size and a queue size given as
  // text must not make Init fail. The refresh test counts on two events filling a batch, so 2.9
  // has to act as 2.
  Dynamic::Object Settings() {
    return Dynamic::Object{
        {"application_id", Dynamic::Of(std::string("app-1"))},
        {"enable_bulk", Dynamic::Of(true)},
        {"company_id_header", Dynamic::Of(std::string("X-Company"))},
        {"request_header_masks",
         Dynamic::Of(Dynamic::List{Dynamic::Of(std::string("authorization"))})},
        {"bulk_config",
         Dynamic::Of(Dynamic::Object{{"api_endpoint", Dynamic::Of(server_.URL())},
                                     {"batch_size", Dynamic::Of(2.9)},
                                     {"event_queue_size", Dynamic::Of(std::string("many"))}})}};
  }
  // Path differs from the target in the raw request, so an event showing "/a?b=1" proves that the
  // raw message was used. The 1500 of RequestTime puts the response 1.5 seconds after the request.
  AnalyticsRecord Record(const std::string& user, const std::string& company) {
    AnalyticsRecord r;
    r.Method = "GET";
    r.Path = "/fallback";
    r.APIKey = "sess";
    r.APIName = "api";
    r.Alias = user;
    r.ResponseCode = 201;
    r.RequestTime = 1500;
    r.TimeStamp = base::Time::Unix(1700000000, 0).UTC();
    r.RawRequest = cloud::crypto::Base64(
        "GET /a?b=1 HTTP/1.1\r\nAuthorization: Basic eDp5\r\n"
        "X-Company: " +
        company + "\r\n\r\n");
    r.RawResponse =
        cloud::crypto::Base64("HTTP/1.1 201 Created\r\nX-Company: " + company + "\r\n\r\n");
    return r;
  }
  // Joins the bodies of all event batches the server has received so far, in the order it lists
  // them. The text grows over a test's life, so a caller interested in later events must cut off
  // the earlier part.
  std::string Sent() {
    std::string all;
    for (const auto& q : server_.Requests()) {
      if (q.target == "/v1/events/batch") {
        EXPECT_NE(q.headers.find("X-Moesif-Application-Id: app-1"), std::string::npos);
        all += q.body;
      }
    }
    return all;
  }
  int draw_ = 0;
  std::function<int()> saved_;
  testing::LogCapture log_;
  httpclient::testing::HTTPServer server_;
};

TEST_F(MoesifTest, FollowsTheSamplingConfigurationWithExactRates) {
  MoesifUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(Settings())));
  EXPECT_EQ(w.SamplingPercentage(), 50);
  EXPECT_EQ(w.ETag(), "v1");
  // The user rate wins over the company rate. A user rate that is not a number is passed over, so
  // u-text gets the company's 0 with c-none and the global 50 with a company that has no rate.
  EXPECT_EQ(w.getSamplingPercentage("u-full", "c-none"), 100);
  EXPECT_EQ(w.getSamplingPercentage("u-text", "c-none"), 0);
  EXPECT_EQ(w.getSamplingPercentage("u-text", "c-other"), 50);
  // A record is sent when the draw is below its rate: at rate 50 a draw of 49 passes and 50 does
  // not, and rate 0 refuses even a draw of 0. The weight is 100 divided by the rate, rounded:
  // 100/30 gives 3.
  struct Case {
    const char* user;
    const char* company;
    int draw;
    int weight;  // 0: not sent
  } cases[] = {
      {"u-full", "", 99, 1},     {"u-any", "", 49, 2},     {"u-any", "", 50, 0},
      {"u-any", "c-none", 0, 0}, {"u-any", "c-30", 29, 3},
  };
  int sent = 0;
  for (const Case& c : cases) {
    draw_ = c.draw;
    ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(Record(c.user, c.company))}));
    if (c.weight == 0) {
      EXPECT_TRUE(log_.Has("Skipped Event due to sampling percentage: ")) << log_.Text();
      continue;
    }
    ++sent;
  }
  // Three events are due and a batch holds two, so the last one may still be queued until Shutdown
  // flushes it.
  ASSERT_FALSE(w.Shutdown());
  EXPECT_TRUE(log_.Has("Flushing bulked records...")) << log_.Text();
  const std::string body = Sent();
  int events = 0;
  // Each event holds the "direction" key once, so counting the key counts events across batches.
  for (size_t at = 0; (at = body.find("\"direction\"", at)) != std::string::npos; ++at) ++events;
  EXPECT_EQ(events, sent) << body;
  EXPECT_NE(body.find(R"("user_id":"u-full","company_id":"",)"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("user_id":"u-any","company_id":"c-30",)"
                      R"("metadata":{"vorl":{"api_name":"api","tags":null}},)"
                      R"("direction":"Incoming","weight":3})"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find(R"("weight":2})"), std::string::npos) << body;
  EXPECT_NE(
      body.find(
          R"({"request":{"time":"2023-11-14T22:13:20Z","uri":"/a?b=1","verb":"GET","headers":{"authorization":"*****","x-company":""},"api_version":"","ip_address":"","body":"","transfer_encoding":"base64"},"response":{"time":"2023-11-14T22:13:21.5Z","status":201,"headers":{"x-company":""},"body":"","transfer_encoding":"base64"},"session_token":"sess",)"),
      std::string::npos)
      << body;
}

// The order of precedence is response header, request header, alias, then the credentials in the
// configured header. Basic credentials give the part before the colon; a token gives the claim
// from its second dot-separated part, with or without "Bearer" in front and with or without a
// signature. The field is configured as "UID" and still finds "uid". A token without dots gives no
// user.
TEST_F(MoesifTest, UserIDFromHeadersAndCredentials) {
  MoesifUlvo w;
  auto conf = Settings();
  conf["user_id_header"] = Dynamic::Of(std::string("X-User"));
  conf["authorization_header_name"] = Dynamic::Of(std::string("X-Token"));
  conf["authorization_user_id_field"] = Dynamic::Of(std::string("UID"));
  ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
  const std::string jwtPayload = cloud::crypto::Base64URL(R"({"uid":"from-jwt"})");
  struct Case {
    std::string reqHeaders, respHeaders, alias;
    const char* user;
  } cases[] = {
      {"X-User: req\r\n", "X-User: resp\r\n", "alias", "resp"},
      {"X-User: req\r\n", "", "alias", "req"},
      {"", "", "alias", "alias"},
      {"X-Token: Basic " + cloud::crypto::Base64("bob:pw") + "\r\n", "", "", "bob"},
      {"X-Token: Bearer h." + jwtPayload + ".s\r\n", "", "", "from-jwt"},
      {"X-Token: h." + jwtPayload + "\r\n", "", "", "from-jwt"},
      {"X-Token: Bearer opaque\r\n", "", "", ""},
  };
  for (const Case& c : cases) {
    AnalyticsRecord r;
    r.Alias = c.alias;
    // No masks are passed: the user ID has to be read from header values that are still whole.
    const rawDecoded req = decodeRawData("GET / HTTP/1.1\r\n" + c.reqHeaders, {}, {}, false);
    const rawDecoded resp = decodeRawData("HTTP/1.1 200 OK\r\n" + c.respHeaders, {}, {}, false);
    EXPECT_EQ(w.userID(r, req, resp), c.user) << c.reqHeaders;
  }
}

// With no configuration ever read, the rate is 100, so the good record is certain to be sent. The
// purge line counts the whole batch, the skipped record included, hence 2.
TEST_F(MoesifTest, MalformedRecordsAndAnUnreachableServiceDoNotEndTheProcess) {
  server_.Route("GET /v1/config", 500, "oops");
  MoesifUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(Settings())));
  EXPECT_EQ(w.SamplingPercentage(), 100);
  AnalyticsRecord bad = Record("u", "");
  bad.RawRequest = "not base64!";
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(bad), Dynamic::Of(Record("u", ""))}));
  ASSERT_FALSE(w.Shutdown());
  EXPECT_TRUE(log_.Has("Skipped a record whose raw_request is not base64: illegal base64 data"))
      << log_.Text();
  EXPECT_EQ(log_.ExitStatus(), 0);
  EXPECT_NE(Sent().find(R"("user_id":"u")"), std::string::npos);
  EXPECT_TRUE(log_.Has("Purged 2 records...")) << log_.Text();
}

// A new configuration version announced while the service refuses or
// stalls the fetch: one fetch a minute, counted from the attempt, not one
// per record; the last good configuration stays in force.
TEST_F(MoesifTest, AFailingRefreshWaitsAMinuteAndKeepsTheLastConfiguration) {
  // Atomic because the handler reads and counts while the test thread is blocked in a fetch or
  // changing the values for the next case.
  std::atomic<int> configStatus{200}, configFetches{0};
  std::atomic<int> stallMs{0};
  server_.Handle([&](const httpclient::testing::HTTPRequest& req) {
    httpclient::testing::HTTPAnswer a;
    if (req.target == "/v1/config") {
      ++configFetches;
      std::this_thread::sleep_for(std::chrono::milliseconds(stallMs.load()));
      a.status = configStatus.load();
      a.body = R"({"sample_rate":50})";
      a.headers = "X-Moesif-Config-Etag: v1\r\n";
    } else {
      a.headers = "X-Moesif-Config-Etag: v2\r\n";  // a newer version exists
    }
    return a;
  });
  base::Time now = base::Time::Unix(1700000000, 0);
  const auto savedNow = moesifNow;
  // The hook refers to the local now, so it must be restored before this test returns. Moving now
  // forward stands in for waiting out the minute.
  moesifNow = [&now] { return now; };
  MoesifUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(Settings())));
  ASSERT_EQ(w.ETag(), "v1");
  // Two events fill a client batch, whose answer reports v2.
  ASSERT_FALSE(w.WriteData(base::Context(), Batch(2, Dynamic::Of(Record("u", "")))));
  // The batch goes out on the client's own thread; the refresh below is
  // owed only once its answer has been read.
  for (int i = 0; i < 200 && w.ServiceETag() != "v2"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(w.ServiceETag(), "v2");
  struct Case {
    const char* name;
    int status;
    int stall_ms;
  } cases[] = {{"refused", 404, 0}, {"stalled", 404, 1500}};
  for (const Case& c : cases) {
    configStatus = c.status;
    stallMs = c.stall_ms;
    // More than a minute since the last attempt, so one new fetch is due, and all six records must
    // share it.
    now = now.Add(base::kSecond * 61);
    const int before = configFetches.load();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_FALSE(w.WriteData(base::Context(), Batch(6, Dynamic::Of(Record("u", "")))));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(configFetches.load() - before, 1) << c.name;
    // The limit tells one stalled fetch from several: six stalls of 1500 ms would take 9 seconds,
    // while the stalled case is allowed 2.5.
    EXPECT_LT(took, std::chrono::milliseconds(c.stall_ms + 1000)) << c.name;
    EXPECT_EQ(w.SamplingPercentage(), 50) << c.name;
    EXPECT_EQ(w.ETag(), "v1") << c.name;
    // Within the minute nothing is fetched again.
    now = now.Add(base::kSecond * 30);
    ASSERT_FALSE(w.WriteData(base::Context(), Batch(3, Dynamic::Of(Record("u", "")))));
    EXPECT_EQ(configFetches.load() - before, 1) << c.name;
  }
  // The caller's deadline bounds a stalled fetch.
  stallMs = 1500;
  now = now.Add(base::kSecond * 61);
  // The 1000 ms limit below lies between the 200 ms deadline and the 1500 ms stall, so a fetch
  // that ignored the deadline would fail the check. WriteData must still report success.
  auto [ctx, cancel] = base::WithTimeout(base::Background(), base::kMillisecond * 200);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_FALSE(w.WriteData(ctx, {Dynamic::Of(Record("u", ""))}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  cancel();
  moesifNow = savedNow;
  // "sess" is the API key of the records written here; it must not show up in the log when fetches
  // fail.
  EXPECT_FALSE(log_.Has("sess")) << log_.Text();
}

// Request bodies nested far deeper than a task's stack lets a recursion go,
// written on a task-sized stack with the masked key at every level: the
// process lives, and the secret never leaves it while masks are set (an
// object too deep for the codecs is withheld). Without masks the body goes
// out as received; at an ordinary depth every level is masked.
TEST_F(MoesifTest, DeepBodiesOnATaskStack) {
  constexpr char kSecret[] = "s3cr3t";
  // nested(2) gives {"password":"s3cr3t","n":{"password":"s3cr3t","n":1}}: one secret per level,
  // closed by as many braces.
  auto nested = [&](int depth) {
    std::string body;
    for (int i = 0; i < depth; ++i) body += std::string(R"({"password":")") + kSecret + R"(","n":)";
    return body + "1" + std::string(depth, '}');
  };
  struct Case {
    int depth;
    bool masked;
    bool secretSent;
    int stars;  // "*****" in the body sent; -1: not counted
  } cases[] = {
      {2000, true, false, -1},
      {2000, false, true, -1},
      {30, true, false, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.depth << (c.masked ? " masked" : " unmasked"));
    // All cases share one server, so the length before this case marks where its own events begin.
    // This works because each writer is shut down, and so flushed, before the next case starts.
    const size_t earlier = Sent().size();
    auto conf = Settings();
    if (c.masked) {
      conf["request_body_masks"] = Dynamic::Of(Dynamic::List{Dynamic::Of(std::string("password"))});
    }
    MoesifUlvo w;
    ASSERT_FALSE(w.Init(Dynamic::Of(conf)));
    AnalyticsRecord r = Record("u", "");
    r.RawRequest = cloud::crypto::Base64(
        "POST /a HTTP/1.1\r\nContent-Type: application/json\r\n\r\n" + nested(c.depth));
    // The error is carried out of the lambda and checked afterwards; only WriteData runs on the
    // small stack.
    base::Error err;
    ASSERT_TRUE(runtime::testing::RunOnTaskStack(
        [&] { err = w.WriteData(base::Context(), {Dynamic::Of(r)}); }));
    ASSERT_FALSE(err) << err.Message();
    ASSERT_FALSE(w.Shutdown());
    const std::string sent = Sent().substr(earlier);
    // The search starts at the request object, so that the request's body is found and not the
    // response's. The 8 skips the characters of "body":" and base64 holds no quote, so the next
    // quote ends the value.
    const size_t at = sent.find(R"("body":")", sent.find(R"("request":{)"));
    ASSERT_NE(at, std::string::npos) << sent.substr(0, 400);
    const size_t start = at + 8;
    std::string body;
    ASSERT_FALSE(
        cloud::crypto::DecodeBase64(sent.substr(start, sent.find('"', start) - start), &body));
    // A withheld body is empty text, which decodes to nothing and so holds no secret.
    EXPECT_EQ(body.find(kSecret) != std::string::npos, c.secretSent) << body.substr(0, 200);
    if (c.stars >= 0) {
      int stars = 0;
      for (size_t i = 0; (i = body.find("*****", i)) != std::string::npos; i += 5) ++stars;
      EXPECT_EQ(stars, c.stars) << body;
    }
  }
}

// An empty batch is a success that logs the attempt but returns before the purge line.
TEST_F(MoesifTest, EmptyBatchLogsNoPurge) {
  MoesifUlvo w;
  ASSERT_FALSE(w.Init(Dynamic::Of(Settings())));
  ASSERT_FALSE(w.WriteData(base::Context(), {}));
  EXPECT_TRUE(log_.Has("Attempting to write 0 records...")) << log_.Text();
  EXPECT_FALSE(log_.Has("Purged")) << log_.Text();
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
