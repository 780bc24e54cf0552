// The transport settings of the client: the bounds of the connecting, TLS
// and answer phases against peers that stall in each of them, the pool of
// idle connections, and proxies from the environment.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "base/testing_dial_black_hole.h"
#include "httpclient/client.h"
#include "httpclient/testing_http_server.h"

namespace norq::httpclient {
namespace {

using std::chrono::steady_clock;

using testing::HTTPAnswer;
using testing::HTTPRequest;
using testing::HTTPServer;

// The loopback server, keeping its connections open. kAnswer answers every
// request of a connection; kSlow does so after a pause of 0 to 7 ms, a
// different one for each request; kHold reads what comes and never writes,
// so a TLS client waits for the handshake and a plain one for the answer.
enum class Mode { kAnswer, kSlow, kHold };

std::unique_ptr<HTTPServer> TransportServer(Mode mode) {
  auto server = std::make_unique<HTTPServer>();
  server->SetKeepAlive(true);
  auto answered = std::make_shared<std::atomic<int>>(0);
  server->Handle([mode, answered](const HTTPRequest&) {
    if (mode == Mode::kHold) return HTTPAnswer{.ending = HTTPAnswer::Ending::kSilence};
    if (mode == Mode::kSlow)
      std::this_thread::sleep_for(std::chrono::milliseconds((*answered)++ % 8));
    return HTTPAnswer{200, "ok"};
  });
  return server;
}

// The request lines the server received.
std::vector<std::string> Lines(const HTTPServer& server) {
  std::vector<std::string> out;
  for (const HTTPRequest& r : server.Requests())
    out.push_back(r.headers.substr(0, r.headers.find("\r\n")));
  return out;
}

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
  base::testing::DialBlackHole hole;
  const auto hold = TransportServer(Mode::kHold);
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
      {"TLS handshake", "https://" + hold->Address() + "/x", "GET", &Options::tls_handshake_timeout,
       "net/http: TLS handshake timeout"},
      {"answer of a GET", "http://" + hold->Address() + "/x", "GET",
       &Options::response_header_timeout, "net/http: timeout awaiting response headers"},
      {"answer of a POST", "http://" + hold->Address() + "/x", "POST",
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
    const auto server = TransportServer(Mode::kAnswer);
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
          {"GET", "http://" + server->Address() + "/r" + std::to_string(i), {}, ""}, &resp));
      EXPECT_EQ(resp.body, "ok");
    }
    EXPECT_EQ(server->Connections(), c.wantConnections);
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
  const auto server = TransportServer(Mode::kAnswer);
  const Client client = Pooled();
  std::atomic<int> ok{0};
  OnThreads(8, 10, [&](int, int) {
    const Client copy = client;
    Response resp;
    if (!copy.Do(base::Background(), {"GET", "http://" + server->Address() + "/c", {}, ""},
                 &resp) &&
        resp.body == "ok") {
      ++ok;
    }
  });
  EXPECT_EQ(ok.load(), 80);
  EXPECT_LT(server->Connections(), 80);
}

TEST(Transport, ThePoolUnderManyShortDeadlines) {
  // Contexts that end at every stage of an attempt (before it, while
  // connecting, while the answer is awaited or read) must leave the pool
  // with handles that still serve, and nothing but the deadline may fail.
  const auto server = TransportServer(Mode::kSlow);
  const Client client = Pooled();
  const std::string url = "http://" + server->Address() + "/s";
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
  const auto proxy = TransportServer(Mode::kAnswer);
  setenv("http_proxy", ("http://" + proxy->Address()).c_str(), 1);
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
  EXPECT_EQ(Lines(*proxy), std::vector<std::string>{"GET http://service.invalid/p HTTP/1.1"});
  EXPECT_TRUE(direct_err);
}

TEST(Transport, TheClientsTimeOutOrTheContexts) {
  const auto hold = TransportServer(Mode::kHold);
  const std::string url = "http://" + hold->Address() + "/t";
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
