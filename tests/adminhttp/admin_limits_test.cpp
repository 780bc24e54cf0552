// The administrative server's protection against slow and greedy clients,
// with short limits set through the environment: silent and dribbling
// clients are cut off by the read time-outs, kept-alive connections by the
// idle time-out, oversized headers and bodies are refused, and
// connections beyond the bound are closed at once.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testing_admin_client.h"
#include "testing_serving_process.h"

namespace norq::adminhttp_test {
namespace {

using Clock = std::chrono::steady_clock;

const std::vector<std::string> kShortLimits = {
    "VORL_NORQ_ADMINHTTP_READHEADERTIMEOUT=1s", "VORL_NORQ_ADMINHTTP_READTIMEOUT=2s",
    "VORL_NORQ_ADMINHTTP_IDLETIMEOUT=1s",       "VORL_NORQ_ADMINHTTP_WRITETIMEOUT=2s",
    "VORL_NORQ_ADMINHTTP_MAXHEADERBYTES=4096",  "VORL_NORQ_ADMINHTTP_MAXBODYBYTES=1024",
    "VORL_NORQ_ADMINHTTP_MAXCONNECTIONS=4",
};

// Reads until the peer closes; returns what it sent, and sets *closed.
std::string ReadUntilClosed(int sock, std::chrono::milliseconds limit, bool* closed) {
  std::string got;
  const auto deadline = Clock::now() + limit;
  *closed = false;
  while (Clock::now() < deadline) {
    pollfd p{sock, POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 1))) <= 0) continue;
    char buf[4096];
    const ssize_t n = recv(sock, buf, sizeof buf, 0);
    if (n <= 0) {
      *closed = true;
      return got;
    }
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Sends one piece every interval until the peer closes the connection;
// returns how long that took, or a negative value when it stayed open
// through limit.
double DribbleUntilClosed(int sock, const std::string& start, const std::string& piece,
                          std::chrono::milliseconds interval, std::chrono::seconds limit) {
  const auto begin = Clock::now();
  send(sock, start.data(), start.size(), MSG_NOSIGNAL);
  while (Clock::now() - begin < limit) {
    bool closed = false;
    ReadUntilClosed(sock, interval, &closed);
    if (closed || send(sock, piece.data(), piece.size(), MSG_NOSIGNAL) < 0)
      return std::chrono::duration<double>(Clock::now() - begin).count();
  }
  return -1;
}

class AdminLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (TestRedis().empty()) {
      if (std::getenv("NORQ_TEST_REQUIRE_SERVICES")) FAIL() << "NORQ_TEST_REDIS_ADDR";
      GTEST_SKIP() << "NORQ_TEST_REDIS_ADDR is not set";
    }
  }

  void Start(std::vector<std::string> env = kShortLimits, const std::string& extra = "") {
    http_ = e2e::FreePort();
    process_ = std::make_unique<e2e::ServingProcess>(
        AdminConfig(e2e::FreePort(), http_, TestRedis(), extra), env);
    ASSERT_TRUE(WaitForServer(http_)) << process_->Log();
  }

  int Dial() { return e2e::DialLoopback(http_); }

  uint16_t http_ = 0;
  std::unique_ptr<e2e::ServingProcess> process_;
};

TEST_F(AdminLimitsTest, SlowClientsAreCutOff) {
  Start();
  struct Case {
    const char* name;
    std::string start;
    std::string piece;  // "" sends nothing more
    double at_most;     // seconds
  };
  const Case cases[] = {
      {"silent client", "", "", 2.5},
      {"header dribbled a line at a time", "GET /health HTTP/1.1\r\nHost: x\r\n", "X-A: b\r\n",
       2.5},
      {"header dribbled a byte at a time", "GET /health HTTP/1.1\r\n", "X", 2.5},
      {"body dribbled", "POST /health HTTP/1.1\r\nHost: x\r\nContent-Length: 500\r\n\r\n", "b",
       3.5},
  };
  for (const Case& c : cases) {
    const int sock = Dial();
    ASSERT_GE(sock, 0);
    const double took =
        DribbleUntilClosed(sock, c.start, c.piece.empty() ? std::string() : c.piece,
                           std::chrono::milliseconds(200), std::chrono::seconds(10));
    close(sock);
    EXPECT_GT(took, 0) << c.name << ": still open after 10 s";
    EXPECT_LT(took, c.at_most) << c.name;
  }
  // The server still answers.
  EXPECT_EQ(Get(http_, "/health").body, "OK");
}

TEST_F(AdminLimitsTest, IdleKeptAliveConnectionIsClosed) {
  Start();
  const int sock = Dial();
  ASSERT_GE(sock, 0);
  const std::string req = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
  send(sock, req.data(), req.size(), MSG_NOSIGNAL);
  const auto begin = Clock::now();
  bool closed = false;
  const std::string got = ReadUntilClosed(sock, std::chrono::seconds(10), &closed);
  close(sock);
  EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
  EXPECT_EQ(got.substr(got.size() - 4), "\r\nOK");
  EXPECT_TRUE(closed);
  EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(2500));
}

TEST_F(AdminLimitsTest, OversizedRequestsAreRefused) {
  Start();
  struct Case {
    const char* name;
    std::string request;
    std::string status_line;
  };
  const Case cases[] = {
      {"header", "GET /health HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(8192, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 "},
      {"body",
       "POST /health HTTP/1.1\r\nHost: x\r\nContent-Length: 4096\r\n\r\n" + std::string(4096, 'b'),
       "HTTP/1.1 413 "},
      {"malformed", "GET\r\n\r\n", "HTTP/1.1 400 "},
  };
  for (const Case& c : cases) {
    const int sock = Dial();
    ASSERT_GE(sock, 0);
    send(sock, c.request.data(), c.request.size(), MSG_NOSIGNAL);
    bool closed = false;
    const std::string got = ReadUntilClosed(sock, std::chrono::seconds(5), &closed);
    close(sock);
    EXPECT_EQ(got.rfind(c.status_line, 0), 0u) << c.name << ": " << got;
    EXPECT_TRUE(closed) << c.name;
  }
}

TEST_F(AdminLimitsTest, ConnectionsBeyondTheBoundAreClosed) {
  // Held connections must outlive the check, so they get a long header
  // time-out here.
  std::vector<std::string> env = kShortLimits;
  env[0] = "VORL_NORQ_ADMINHTTP_READHEADERTIMEOUT=10s";
  Start(env);
  std::vector<int> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(Dial());
    ASSERT_GE(held.back(), 0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int extra = Dial();
  ASSERT_GE(extra, 0);
  const auto begin = Clock::now();
  bool closed = false;
  ReadUntilClosed(extra, std::chrono::seconds(5), &closed);
  EXPECT_TRUE(closed);
  EXPECT_LT(Clock::now() - begin, std::chrono::seconds(5));
  close(extra);
  for (int s : held) close(s);
  // Once they are gone the server takes connections again.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  Answer a;
  while (Clock::now() < deadline && (a = Get(http_, "/health")).status != 200)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(a.body, "OK");
}

// The write time-out (2 s here) bounds a CPU profile, as it does in Go's
// server; a profile as long as the time-out is still written.
TEST_F(AdminLimitsTest, ProfileMayNotOutlastTheWriteTimeout) {
  Start(kShortLimits, R"("enable_http_profiler": true, "security": {"secret": "s3"})");
  Call auth;
  auth.headers.push_back("X-Vorl-Authorization: s3");
  for (const char* target : {"/debug/pprof/profile?seconds=3", "/debug/pprof/profile"}) {
    const auto begin = Clock::now();
    const Answer refused = Get(http_, target, auth);
    EXPECT_EQ(refused.status, 400) << target;
    EXPECT_EQ(refused.body, "profile duration exceeds server's WriteTimeout\n") << target;
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(1)) << target;
  }
  const Answer profile = Get(http_, "/debug/pprof/profile?seconds=2", auth);
  EXPECT_EQ(profile.status, 200) << profile.body;
}

}  // namespace
}  // namespace norq::adminhttp_test
