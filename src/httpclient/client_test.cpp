// The client's bounded retry and its context handling, against a loopback
// server that answers with a scripted list of statuses.
#include "httpclient/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "httpclient/errors.h"
#include "httpclient/testing_http_server.h"

namespace norq::httpclient {
namespace {

using testing::HTTPAnswer;
using Ending = HTTPAnswer::Ending;

// The loopback server answering request i with statuses[i], later requests
// with the last one. A status of 0 closes the connection without an answer,
// one of -1 answers a head of 200 that promises more body than follows.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<int> statuses) : statuses_(std::move(statuses)) {
    server_.Handle([this](const testing::HTTPRequest&) {
      const int i = answered_++;
      const int status = statuses_[std::min<size_t>(size_t(i), statuses_.size() - 1)];
      if (status == 0) return HTTPAnswer{.ending = Ending::kClose};
      if (status == -1) return HTTPAnswer{200, "part", "text/plain", "", Ending::kCutShort};
      return HTTPAnswer{status, "ok", "text/plain", "X-Request-Id: r" + std::to_string(i) + "\r\n"};
    });
  }
  std::string URL() const { return server_.URL() + "/x"; }
  uint16_t Port() const { return server_.Port(); }
  int Requests() const { return int(server_.Requests().size()); }

 private:
  const std::vector<int> statuses_;
  std::atomic<int> answered_{0};
  testing::HTTPServer server_;
};

Options Fast(int attempts) {
  Options o;
  o.timeout = base::kSecond * 5;
  o.max_attempts = attempts;
  o.first_retry_wait = base::kMillisecond;
  return o;
}

TEST(Client, RetriesTransientAnswersAFewTimes) {
  struct Case {
    std::vector<int> statuses;
    int attempts;
    long want_status;  // 0: an error
    int want_requests;
  } cases[] = {
      {{503, 502, 200}, 3, 200, 3},
      {{503}, 3, 503, 3},        // bounded: the last answer is returned
      {{429, 200}, 1, 429, 1},   // one attempt means no retry
      {{404, 200}, 3, 404, 1},   // not transient
      {{0, 0, 201}, 3, 201, 3},  // a dropped connection is tried again
      {{0}, 2, 0, 2},
  };
  for (const Case& c : cases) {
    ScriptedServer s(c.statuses);
    Response resp;
    base::Error err =
        Client(Fast(c.attempts)).Do(base::Background(), {"GET", s.URL(), {}, ""}, &resp);
    if (c.want_status == 0) {
      EXPECT_TRUE(err);
      EXPECT_EQ(err.Message().rfind("Get \"" + s.URL() + "\": ", 0), 0u) << err.Message();
    } else {
      EXPECT_FALSE(err) << err.Message();
      EXPECT_EQ(resp.status, c.want_status);
      EXPECT_EQ(resp.Header("x-request-id"), "r" + std::to_string(c.want_requests - 1));
    }
    EXPECT_EQ(s.Requests(), c.want_requests) << c.statuses.front();
  }
}

TEST(Client, TheCallersRetryPolicy) {
  // A policy of Vault's kind: 412 is worth another attempt, the doubling
  // pauses stop at a ceiling.
  Options o = Fast(4);
  o.first_retry_wait = base::kMillisecond * 150;
  o.max_retry_wait = base::kMillisecond * 150;
  o.retry_status = [](long status) { return status >= 500 || status == 412; };
  {
    ScriptedServer s({412, 200});
    Response resp;
    ASSERT_FALSE(Client(o).Do(base::Background(), {"GET", s.URL(), {}, ""}, &resp));
    EXPECT_EQ(resp.status, 200);
    EXPECT_EQ(s.Requests(), 2);
  }
  ScriptedServer s({503});
  Response resp;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_FALSE(Client(o).Do(base::Background(), {"GET", s.URL(), {}, ""}, &resp));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(resp.status, 503);
  EXPECT_EQ(s.Requests(), 4);
  // Three pauses of 150 ms; doubling would have made them 1050 ms.
  EXPECT_GE(took, std::chrono::milliseconds(450));
  EXPECT_LT(took, std::chrono::milliseconds(1000));
}

TEST(Client, TransportFailuresInEitherForm) {
  int closed_port;
  {
    ScriptedServer gone({200});
    closed_port = gone.Port();
  }
  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port) + "/x";
  ScriptedServer silent({0});
  ScriptedServer short_body({-1});
  struct Case {
    const char* name;
    std::string url;
    bool go_shapes;
    std::string cause;  // "": a response
  } cases[] = {
      {"refused, libcurl's words", refused, false, "Couldn't connect to server"},
      // Go names the address dialled after "dial tcp"; libcurl does not
      // report it for a connection that failed, so the text goes without.
      {"refused, Go's", refused, true, "dial tcp: connect: connection refused"},
      {"no answer, libcurl's words", silent.URL(), false,
       "Server returned nothing (no headers, no data)"},
      {"no answer, Go's", silent.URL(), true, "EOF"},
      {"body cut short, an error", short_body.URL(), false, "Transferred a partial file"},
      {"body cut short, a response", short_body.URL(), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options o = Fast(1);
    o.net_errors = c.go_shapes;
    o.late_body_errors = c.go_shapes;
    Response resp;
    base::Error err = Client(o).Do(base::Background(), {"POST", c.url, {}, "b"}, &resp);
    if (c.cause.empty()) {
      ASSERT_FALSE(err) << err.Message();
      EXPECT_EQ(resp.status, 200);
      EXPECT_EQ(resp.body, "part");
      EXPECT_EQ(resp.body_error.Message(), "unexpected EOF");
      continue;
    }
    EXPECT_EQ(err.Message(), "Post \"" + c.url + "\": " + c.cause);
    const auto* url_err = base::As<URLError>(err);
    ASSERT_NE(url_err, nullptr);
    EXPECT_EQ(url_err->Op, "Post");
    EXPECT_EQ(base::As<OpError>(err) != nullptr, c.go_shapes && c.cause.starts_with("dial"));
  }
}

TEST(Client, SecretsStayOutOfTheRequestHeadAndTheErrors) {
  ScriptedServer s({200});
  struct Case {
    const char* name;
    std::string token;
    bool sent;
  } cases[] = {
      {"CR LF would add a header line", "s3cr3t\r\nX-Injected: 1", false},
      {"LF alone too", "s3cr3t\nX-Injected: 1", false},
      {"DEL", "s3cr3t\x7f", false},
      {"a tab is a header byte", "s3cr3t\tpart", true},
  };
  int sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Response resp;
    base::Error err =
        Client(Fast(3)).Do(base::Background(), {"GET", s.URL(), {{"X-Token", c.token}}, ""}, &resp);
    if (c.sent) {
      EXPECT_FALSE(err) << err.Message();
      ++sent;
    } else {
      // Go's text, without the value; the request never leaves.
      EXPECT_EQ(err.Message(),
                "Get \"" + s.URL() + "\": net/http: invalid header field value for \"X-Token\"");
    }
    EXPECT_EQ(s.Requests(), sent);
  }

  // A URL's password shows as Go's client shows it.
  int closed_port;
  {
    ScriptedServer gone({200});
    closed_port = gone.Port();
  }
  const std::string at = "@127.0.0.1:" + std::to_string(closed_port) + "/x";
  Response resp;
  base::Error err =
      Client(Fast(1)).Do(base::Background(), {"GET", "http://user:hunter2" + at, {}, ""}, &resp);
  EXPECT_EQ(err.Message(), "Get \"http://user:***" + at + "\": Couldn't connect to server");
  err = Client(Fast(1)).Do(base::Background(), {"GET", "http://user" + at, {}, ""}, &resp);
  EXPECT_EQ(err.Message(), "Get \"http://user" + at + "\": Couldn't connect to server");
}

TEST(Client, EndedContextStopsAtOnce) {
  ScriptedServer s({200});
  auto [ctx, cancel] = base::WithCancel(base::Background());
  cancel();
  Response resp;
  base::Error err = Client(Fast(3)).Do(ctx, {"GET", s.URL(), {}, ""}, &resp);
  EXPECT_TRUE(base::Is(err, base::Canceled)) << err.Message();
  EXPECT_EQ(s.Requests(), 0);
}

TEST(Client, CarriedByTheContext) {
  Options o;
  o.max_attempts = 7;
  base::Context ctx = WithClient(base::Background(), Client(o));
  EXPECT_EQ(ClientFrom(ctx, Client()).options().max_attempts, 7);
  EXPECT_EQ(ClientFrom(base::Background(), Client()).options().max_attempts, 3);
}

}  // namespace
}  // namespace norq::httpclient
