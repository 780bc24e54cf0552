// The retry sender against a loopback HTTP server that fails, stalls and
// recovers.
#include "analytics/retry/backoff_http_retry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "httpclient/testing_http_server.h"
#include "logger/logger.h"

namespace norq::analytics::retry {
namespace {

using httpclient::testing::HTTPAnswer;
using httpclient::testing::HTTPRequest;
using Ending = HTTPAnswer::Ending;

// One connection's turn of a script: an answer, or an ending without one
// after a pause.
struct Step {
  HTTPAnswer answer;
  std::chrono::milliseconds pause{0};
};

Step Answer(int status, std::string body = "") { return {{status, std::move(body)}}; }
// The server pauses before it closes, so a pause longer than the client's time-out makes the
// client give up first.
Step Stall(std::chrono::milliseconds pause) { return {{.ending = Ending::kClose}, pause}; }
Step Reset() { return {{.ending = Ending::kReset}}; }
// The status arrives but the body ends early, which the sender sees as a body_error rather than a
// failed request.
Step CutShort(int status, std::string body) {
  return {{status, std::move(body), "application/json", "", Ending::kCutShort}};
}

// The loopback HTTP server answering each request (one a connection) with
// the next step of its script, the last one repeated.
class HTTPServer {
 public:
  explicit HTTPServer(std::vector<Step> script) : script_(std::move(script)) {
    server_.Handle([this](const HTTPRequest&) {
      Step step;
      {
        // Held only while a step is picked, so a stalling step does not block other connections.
        std::lock_guard lock(mu_);
        // With two steps, requests one to four get steps 0, 1, 1, 1. The script needs at least one
        // step, because size() - 1 wraps around on an empty one.
        step = script_[std::min(next_++, script_.size() - 1)];
      }
      std::this_thread::sleep_for(step.pause);
      return step.answer;
    });
  }

  std::string URL() const { return server_.URL() + "/services/collector"; }
  uint16_t Port() const { return server_.Port(); }
  std::vector<std::string> Bodies() const {
    std::vector<std::string> out;
    for (const HTTPRequest& r : server_.Requests()) out.push_back(r.body);
    return out;
  }
  int Requests() const { return int(server_.Requests().size()); }

 private:
  std::mutex mu_;
  std::vector<Step> script_;
  size_t next_ = 0;
  // Declared last and so destroyed first, while the mutex and script that its handler uses still
  // exist.
  httpclient::testing::HTTPServer server_;
};

// A logger whose lines a test reads, and a sender that records its waits
// instead of sleeping.
class RetryTest : public ::testing::Test {
 protected:
  RetryTest() {
    // The sender's "Req ... took" lines are logged at debug level, and
    // WaitsGrowByHalfWithRetryLines counts them.
    log_.SetLevel(::norq::logger::Level::kDebug);
    log_.SetOutput([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }

  std::unique_ptr<BackoffHTTPRetry> Sender(uint64_t max_retries,
                                           base::Duration timeout = base::Duration(0)) {
    auto s = NewBackoffRetry("Failed writing data to Splunk", max_retries,
                             std::make_shared<httpclient::Client>(SenderHTTPOptions(timeout)),
                             log_.WithField("prefix", "splunk-ulvo"));
    // The callback refers to the fixture, so a sender must not outlive its test. Since nothing
    // sleeps, even long back-offs cost the tests no time.
    s->SetSleepForTesting([this](base::Duration d) {
      std::lock_guard lock(mu_);
      waits_.push_back(d);
    });
    return s;
  }

  // Counts lines, not occurrences: a line that holds the text twice adds one.
  int Count(std::string_view text) {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& l : lines_) n += l.find(text) != std::string::npos;
    return n;
  }

  // Each Send needs a new request because it consumes the body; a BytesBody that has been read
  // once gives nothing more.
  static Request Post(const std::string& url, std::string body = "batch") {
    Request r;
    r.Method = "POST";
    r.URL = url;
    r.Body = std::make_shared<BytesBody>(std::move(body));
    return r;
  }

  ::norq::logger::Logger log_;
  std::mutex mu_;
  std::vector<std::string> lines_;
  std::vector<base::Duration> waits_;
};

TEST_F(RetryTest, OutcomesByStatus) {
  struct Case {
    std::vector<Step> script;
    uint64_t max_retries;
    // The first request plus one for each retry: the row answering 500 with 3 retries expects 4.
    // The 201 row expects 1 and an error, as only 200 is success.
    int attempts;
    const char* error;  // "" for success
  } cases[] = {
      {{Answer(200, "any body")}, 3, 1, ""},
      {{Answer(503, "busy")}, 0, 1, "got status code 503 and response 'busy'"},
      {{Answer(201, "made")}, 3, 1, "got status code 201 and response 'made'"},
      {{Answer(404, "no")}, 3, 1, "got status code 404 and response 'no'"},
      {{Answer(302)}, 3, 1, "got status code 302 and response ''"},
      {{Answer(429), Answer(429), Answer(200)}, 5, 3, ""},
      {{Answer(500, "down")}, 3, 4, "got status code 500 and response 'down'"},
  };
  for (const auto& c : cases) {
    HTTPServer server(c.script);
    // The rows share the fixture's list, so the waits of an earlier row would spoil the count.
    waits_.clear();
    Request req = Post(server.URL());
    base::Error err = Sender(c.max_retries)->Send(req);
    EXPECT_EQ(err ? err.Message() : "", c.error) << c.script[0].answer.status;
    EXPECT_EQ(server.Requests(), c.attempts) << c.script[0].answer.status;
    // No wait follows the last attempt, whether it succeeded or failed.
    EXPECT_EQ(waits_.size(), size_t(c.attempts - 1)) << c.script[0].answer.status;
  }
}

TEST_F(RetryTest, WaitsGrowByHalfWithRetryLines) {
  HTTPServer server({Answer(500, "down")});
  Request req = Post(server.URL());
  ASSERT_TRUE(Sender(3)->Send(req));
  ASSERT_EQ(waits_.size(), 3u);
  // Each wait is 1.5 times the one before, then randomised by half: 500 allows 250 to 750 ms, 750
  // allows 375 to 1125. The ranges overlap, so a later wait may be shorter than an earlier one,
  // and each is checked only against its own range.
  const double base_ms[] = {500, 750, 1125};
  for (size_t i = 0; i < 3; ++i) {
    double ms = double(waits_[i].Nanoseconds()) / 1e6;
    EXPECT_GE(ms, base_ms[i] * 0.5) << i;
    EXPECT_LE(ms, base_ms[i] * 1.5) << i;
  }
  // Four attempts fail but three warnings appear, because the last failure is returned without a
  // retry line; the debug line below comes once for each attempt.
  EXPECT_EQ(Count("Failed writing data to Splunk retrying in"), 3);
  EXPECT_EQ(Count("got status code 500"), 3);
  EXPECT_EQ(Count("Req " + server.URL() + " took"), 4);
}

TEST_F(RetryTest, EveryAttemptSendsTheSameBody) {
  HTTPServer server({Answer(502), Answer(500), Answer(200)});
  // The distinct ending shows up a replay that was cut short or that began where the previous
  // attempt stopped.
  Request req = Post(server.URL(), std::string(5000, 'x') + "end");
  EXPECT_FALSE(Sender(5)->Send(req));
  auto bodies = server.Bodies();
  ASSERT_EQ(bodies.size(), 3u);
  for (const auto& b : bodies) EXPECT_EQ(b, std::string(5000, 'x') + "end");
}

TEST_F(RetryTest, QuotedBodyIsCapped) {
  HTTPServer server({Answer(400, std::string(5000, 'e'))});
  Request req = Post(server.URL());
  base::Error err = Sender(0)->Send(req);
  ASSERT_TRUE(err);
  // 1024 quoted bytes, 16 for the size note and 35 for the status text and its quotes make 1075,
  // which leaves some room under the limit.
  EXPECT_LT(err.Message().size(), 1200u);
  EXPECT_NE(err.Message().find("(5000 bytes)"), std::string::npos);
}

TEST_F(RetryTest, TransportFailures) {
  // A refused connection is retried, then returned as Go's client reports it.
  int port;
  {
    // The server lives just long enough to supply a port number; once it is destroyed, connecting
    // to that port is refused.
    HTTPServer gone({Answer(200)});
    port = gone.Port();
  }
  Request refused = Post("http://127.0.0.1:" + std::to_string(port) + "/x");
  base::Error err = Sender(2)->Send(refused);
  ASSERT_TRUE(err);
  // Two retries allowed, so three refused attempts with a wait between each pair.
  EXPECT_EQ(waits_.size(), 2u);
  EXPECT_NE(err.Message().find("Post \"http://127.0.0.1:"), std::string::npos) << err.Message();
  EXPECT_NE(err.Message().find("connect: connection refused"), std::string::npos);

  // A stall past the client's time-out is retried; the server recovers.
  waits_.clear();
  // The pause of 1500 ms is well past the client's 300 ms, so the first attempt times out and the
  // second gets the 200.
  HTTPServer stalls({Stall(std::chrono::milliseconds(1500)), Answer(200)});
  Request stalled = Post(stalls.URL());
  EXPECT_FALSE(Sender(3, base::Duration(300 * 1000000))->Send(stalled));
  EXPECT_EQ(waits_.size(), 1u);

  // A reset connection is retried.
  waits_.clear();
  HTTPServer resets({Reset(), Answer(200)});
  Request reset = Post(resets.URL());
  EXPECT_FALSE(Sender(3)->Send(reset));
  EXPECT_EQ(resets.Requests(), 2);

  // A response whose body breaks off is retried with the read error.
  waits_.clear();
  // The broken body decides the failure here, so the read error is what gets logged and retried,
  // not the text for status 500.
  HTTPServer cut({CutShort(500, "partial"), Answer(200)});
  Request short_body = Post(cut.URL());
  EXPECT_FALSE(Sender(3)->Send(short_body));
  EXPECT_EQ(cut.Requests(), 2);
  EXPECT_GE(Count("Failed to read resp body"), 1);
}

TEST_F(RetryTest, CancelledRequestIsNotRetried) {
  HTTPServer server({Answer(500)});
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // Cancelling before Send makes the very first attempt fail with the context's error. That error
  // is not retryable, so no wait is recorded.
  cancel();
  Request req = Post(server.URL());
  req.Context = ctx;
  base::Error err = Sender(3)->Send(req);
  ASSERT_TRUE(err);
  // The cancellation may arrive wrapped in a transport error, so the test searches the chain
  // instead of comparing directly.
  EXPECT_TRUE(base::Is(err, base::Canceled)) << err.Message();
  EXPECT_TRUE(waits_.empty());
}

class FailingBody : public Body {
 public:
  base::Error ReadAll(std::string*) override { return base::New("disk gone"); }
};

TEST_F(RetryTest, UnreadableRequestBody) {
  HTTPServer server({Answer(200)});
  Request req = Post(server.URL());
  req.Body = std::make_shared<FailingBody>();
  base::Error err = Sender(3)->Send(req);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "disk gone");
  // The body is read before the first attempt, so a failed read must leave the server untouched.
  EXPECT_EQ(server.Requests(), 0);
  EXPECT_EQ(Count("Failed to read req body"), 1);
}

TEST(IsErrorRetryableTest, Classification) {
  // Wraps a cause in a URLError, so that the classifier has to look beneath it.
  auto url = [](base::Error cause) {
    return base::Error::From<httpclient::URLError>("Post", "http://h/", std::move(cause));
  };
  // The "any dial" row has a capital D and a text that names neither a reset nor a refusal, so it
  // passes only through the comparison of Op that ignores case. The "eof" and "cancelled" rows
  // show that a URLError alone is no reason to retry.
  struct Case {
    const char* name;
    base::Error err;
    bool want;
  } cases[] = {
      {"nil", base::Error(), false},
      {"refused",
       url(base::Error::From<httpclient::OpError>(
           "dial", "tcp", "h:1",
           base::Error::From<httpclient::SyscallError>("connect", ECONNREFUSED))),
       true},
      {"any dial",
       url(base::Error::From<httpclient::OpError>("Dial", "tcp", "", base::New("no such host"))),
       true},
      {"reset text", base::New("read: connection reset by peer"), true},
      {"temporary read",
       url(base::Error::From<httpclient::OpError>(
           "read", "tcp", "h:1", base::Error::From<httpclient::SyscallError>("read", ECONNRESET))),
       true},
      {"timeout", url(base::Error::From<httpclient::ClientTimeoutError>()), true},
      {"eof", url(base::New("EOF")), false},
      {"cancelled", url(base::Canceled), false},
      {"plain", base::New("boom"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(isErrorRetryable(c.err), c.want) << c.name;
  base::Error final_err = handleErr(base::New("boom"));
  EXPECT_EQ(final_err.Message(), "boom");
  EXPECT_FALSE(final_err == base::New("boom"));
}

}  // namespace
}  // namespace norq::analytics::retry
