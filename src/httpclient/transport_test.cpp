// The transport settings of the client: the bounds of the connecting, TLS
// and answer phases against peers that stall in each of them, the pool of
// idle connections, and proxies from the environment.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "httpclient/client.h"
#include "httpclient/testing_dial_black_hole.h"

namespace norq::httpclient {
namespace {

using std::chrono::steady_clock;

// A loopback server with one thread per connection. kAnswer answers every
// request of a connection and keeps it open; kSlow does so after a pause
// of 0 to 7 ms, a different one for each request; kHold reads what comes
// and never writes, so a TLS client waits for the handshake and a plain
// one for the answer. Requests' first lines are recorded.
class TransportServer {
 public:
  enum class Mode { kAnswer, kSlow, kHold };

  explicit TransportServer(Mode mode) : mode_(mode) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 64);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    accept_ = std::thread([this] { Accept(); });
  }
  ~TransportServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    accept_.join();
    std::lock_guard lock(mu_);
    for (int c : conns_) shutdown(c, SHUT_RDWR);
    for (std::thread& t : threads_) t.join();
    for (int c : conns_) close(c);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  int Connections() const { return accepted_; }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }

 private:
  void Accept() {
    for (;;) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      ++accepted_;
      std::lock_guard lock(mu_);
      conns_.push_back(c);
      threads_.emplace_back([this, c] { Serve(c); });
    }
  }
  void Serve(int c) {
    std::string in;
    char buf[4096];
    for (;;) {
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) return;
      in.append(buf, size_t(n));
      if (mode_ == Mode::kHold) continue;
      for (size_t end; (end = in.find("\r\n\r\n")) != std::string::npos;) {
        {
          std::lock_guard lock(mu_);
          lines_.push_back(in.substr(0, in.find("\r\n")));
        }
        in.erase(0, end + 4);
        if (mode_ == Mode::kSlow) {
          std::this_thread::sleep_for(std::chrono::milliseconds(answered_++ % 8));
        }
        static constexpr char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        (void)!write(c, kAnswer, sizeof kAnswer - 1);
      }
    }
  }

  Mode mode_;
  int fd_;
  int port_;
  std::atomic<int> accepted_{0};
  std::atomic<int> answered_{0};
  std::thread accept_;
  std::mutex mu_;
  std::vector<int> conns_;
  std::vector<std::thread> threads_;
  std::vector<std::string> lines_;
};

Options Bounded() {
  Options o;
  o.timeout = base::kSecond * 20;
  o.max_attempts = 1;
  o.dial_timeout = base::kSecond * 20;
  o.tls_handshake_timeout = base::kSecond * 20;
  o.response_header_timeout = base::kSecond * 20;
  return o;
}

TEST(Transport, EachPhaseHasItsBound) {
  testing::DialBlackHole hole;
  TransportServer hold(TransportServer::Mode::kHold);
  const std::string holeAddr = hole.Address();
  struct Case {
    const char* name;
    std::string url;
    std::string method;
    base::Duration Options::*bound;
    std::string cause;
  } cases[] = {
      {"connecting", "http://" + holeAddr + "/x", "GET", &Options::dial_timeout,
       "dial tcp " + holeAddr + ": i/o timeout"},
      {"TLS handshake", "https://" + hold.Address() + "/x", "GET", &Options::tls_handshake_timeout,
       "net/http: TLS handshake timeout"},
      {"answer of a GET", "http://" + hold.Address() + "/x", "GET",
       &Options::response_header_timeout, "net/http: timeout awaiting response headers"},
      {"answer of a POST", "http://" + hold.Address() + "/x", "POST",
       &Options::response_header_timeout, "net/http: timeout awaiting response headers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options o = Bounded();
    o.*c.bound = base::kMillisecond * 300;
    Response resp;
    const auto start = steady_clock::now();
    base::Error err =
        Client(o).Do(base::Background(), {c.method, c.url, {}, std::string(4096, 'b')}, &resp);
    const auto took = steady_clock::now() - start;
    const std::string method = c.method == "GET" ? "Get" : "Post";
    EXPECT_EQ(err.Message(), method + " \"" + c.url + "\": " + c.cause);
    EXPECT_GE(took, std::chrono::milliseconds(300));
    // The callbacks that enforce the bounds come at least once a second.
    EXPECT_LT(took, std::chrono::milliseconds(2500));
  }
}

TEST(Transport, IdleConnectionsServeLaterRequests) {
  struct Case {
    const char* name;
    int maxIdle;
    int pauseMs;  // between the second and third request
    int wantConnections;
  } cases[] = {
      {"no pool: a connection per request", 0, 0, 3},
      {"one connection for all", 2, 0, 1},
      {"an idle connection past its time is not reused", 2, 1300, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransportServer server(TransportServer::Mode::kAnswer);
    Options o = Bounded();
    o.max_idle_conns = c.maxIdle;
    o.idle_conn_timeout = base::kSecond;
    o.keep_alive = base::kSecond * 30;
    Client client(o);
    for (int i = 0; i < 3; ++i) {
      if (i == 2) std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
      Response resp;
      ASSERT_FALSE(client.Do(
          base::Background(),
          {"GET", "http://" + server.Address() + "/r" + std::to_string(i), {}, ""}, &resp));
      EXPECT_EQ(resp.body, "ok");
    }
    EXPECT_EQ(server.Connections(), c.wantConnections);
  }
}

// A client whose copies share a pool of up to four idle connections.
Client Pooled() {
  Options o = Bounded();
  o.max_idle_conns = 4;
  o.idle_conn_timeout = base::kSecond * 90;
  return Client(o);
}

// Runs call(thread, request) for requests of each of threads at once.
void OnThreads(int threads, int requests, const std::function<void(int, int)>& call) {
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&call, requests, t] {
      for (int i = 0; i < requests; ++i) call(t, i);
    });
  }
  for (std::thread& t : running) t.join();
}

TEST(Transport, ThePoolIsSharedByConcurrentRequests) {
  TransportServer server(TransportServer::Mode::kAnswer);
  const Client client = Pooled();
  std::atomic<int> ok{0};
  OnThreads(8, 10, [&](int, int) {
    const Client copy = client;
    Response resp;
    if (!copy.Do(base::Background(), {"GET", "http://" + server.Address() + "/c", {}, ""}, &resp) &&
        resp.body == "ok") {
      ++ok;
    }
  });
  EXPECT_EQ(ok.load(), 80);
  EXPECT_LT(server.Connections(), 80);
}

TEST(Transport, ThePoolUnderManyShortDeadlines) {
  // Contexts that end at every stage of an attempt (before it, while
  // connecting, while the answer is awaited or read) must leave the pool
  // with handles that still serve, and nothing but the deadline may fail.
  TransportServer server(TransportServer::Mode::kSlow);
  const Client client = Pooled();
  const std::string url = "http://" + server.Address() + "/s";
  constexpr int kThreads = 12, kRequests = 40;
  std::atomic<int> ok{0}, ended{0};
  std::mutex mu;
  std::vector<std::string> others;
  OnThreads(kThreads, kRequests, [&](int t, int i) {
    // Deadlines of 1 to 29 ms, and now and then a roomy one.
    const int n = t * 7 + i;
    const base::Duration deadline = n % 10 == 0 ? base::kSecond * 2 : base::kMillisecond * (n % 30);
    auto [ctx, cancel] = base::WithTimeout(base::Background(), deadline);
    Response resp;
    base::Error err = client.Do(ctx, {"GET", url, {}, ""}, &resp);
    cancel();
    if (!err && resp.body == "ok") {
      ++ok;
    } else if (base::Is(err, base::DeadlineExceeded)) {
      ++ended;
    } else {
      std::lock_guard lock(mu);
      others.push_back(err ? err.Message() : "body " + resp.body);
    }
  });
  EXPECT_TRUE(others.empty()) << others.front();
  EXPECT_EQ(ok + ended, kThreads * kRequests);
  EXPECT_GT(ok.load(), 0);
  EXPECT_GT(ended.load(), 0);
  for (int i = 0; i < 8; ++i) {
    Response resp;
    ASSERT_FALSE(client.Do(base::Background(), {"GET", url, {}, ""}, &resp));
    EXPECT_EQ(resp.body, "ok");
  }
}

TEST(Transport, ProxyFromTheEnvironment) {
  TransportServer proxy(TransportServer::Mode::kAnswer);
  setenv("http_proxy", ("http://" + proxy.Address()).c_str(), 1);
  Response resp;
  base::Error err =
      Client(Bounded()).Do(base::Background(), {"GET", "http://service.invalid/p", {}, ""}, &resp);
  // Switched off, the request goes to the named host only (which does not
  // exist), never to the proxy.
  Options direct = Bounded();
  direct.proxy_from_environment = false;
  Response direct_resp;
  base::Error direct_err = Client(direct).Do(
      base::Background(), {"GET", "http://service.invalid/q", {}, ""}, &direct_resp);
  unsetenv("http_proxy");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(proxy.Lines(), std::vector<std::string>{"GET http://service.invalid/p HTTP/1.1"});
  EXPECT_TRUE(direct_err);
}

TEST(Transport, TheClientsTimeOutOrTheContexts) {
  TransportServer hold(TransportServer::Mode::kHold);
  const std::string url = "http://" + hold.Address() + "/t";
  struct Case {
    const char* name;
    base::Duration timeout;
    base::Duration deadline;  // of the context; zero: none
    std::string cause;
  } cases[] = {
      {"the client's", base::kMillisecond * 300, base::Duration(),
       "context deadline exceeded (Client.Timeout exceeded while awaiting headers)"},
      {"the context's", base::kSecond * 20, base::kMillisecond * 300, "context deadline exceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options o = Bounded();
    o.timeout = c.timeout;
    base::Context ctx = base::Background();
    base::CancelFunc cancel = [] {};
    if (c.deadline > base::Duration()) std::tie(ctx, cancel) = base::WithTimeout(ctx, c.deadline);
    Response resp;
    base::Error err = Client(o).Do(ctx, {"GET", url, {}, ""}, &resp);
    cancel();
    EXPECT_EQ(err.Message(), "Get \"" + url + "\": " + c.cause);
    EXPECT_TRUE(base::Is(err, base::DeadlineExceeded));
  }
}

}  // namespace
}  // namespace norq::httpclient
