// The client's bounded retry and its context handling, against a loopback
// server that answers with a scripted list of statuses.
#include "httpclient/client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "httpclient/errors.h"

namespace norq::httpclient {
namespace {

class ScriptedServer {
 public:
  // statuses[i] answers request i; later requests get the last one. A
  // status of 0 closes the connection without an answer, one of -1 after
  // a head of 200 that promises more body than follows.
  explicit ScriptedServer(std::vector<int> statuses) : statuses_(std::move(statuses)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 16);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }
  int Requests() const { return requests_; }

 private:
  void Serve() {
    for (;;) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string in;
      char buf[4096];
      while (in.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        in.append(buf, size_t(n));
      }
      int i = requests_++;
      int status = statuses_[std::min<size_t>(size_t(i), statuses_.size() - 1)];
      if (status == -1) {
        static constexpr char kShort[] = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart";
        (void)!write(c, kShort, sizeof kShort - 1);
      } else if (status != 0) {
        std::string out = "HTTP/1.1 " + std::to_string(status) +
                          " X\r\nContent-Length: 2\r\nX-Request-Id: r" + std::to_string(i) +
                          "\r\nConnection: close\r\n\r\nok";
        (void)!write(c, out.data(), out.size());
      }
      close(c);
    }
  }

  std::vector<int> statuses_;
  int fd_;
  int port_;
  std::atomic<int> requests_{0};
  std::thread thread_;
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
    closed_port = std::stoi(gone.URL().substr(17));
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
    closed_port = std::stoi(gone.URL().substr(17));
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
