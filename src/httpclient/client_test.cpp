// The client's bounded retry and its context handling, against a loopback
// server that answers with a scripted list of statuses.
#include "httpclient/client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace norq::httpclient {
namespace {

class ScriptedServer {
 public:
  // statuses[i] answers request i; later requests get the last one. A
  // status of 0 closes the connection without an answer.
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
      if (status != 0) {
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
