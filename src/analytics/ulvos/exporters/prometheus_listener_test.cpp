#include "analytics/ulvos/exporters/prometheus_listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analytics/ulvos/exporters/prometheus_registry.h"

namespace norq::analytics::ulvos::exporters {
namespace {

using ListenerClock = std::chrono::steady_clock;

int ListenerConnect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// What arrives on fd until the server closes it or timeout_ms pass; *closed
// tells that the server closed it.
std::string ListenerReadAll(int fd, int timeout_ms, bool* closed = nullptr) {
  std::string out;
  char buf[65536];
  const auto end = ListenerClock::now() + std::chrono::milliseconds(timeout_ms);
  if (closed) *closed = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - ListenerClock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) return out;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      return out;
    }
    out.append(buf, size_t(n));
  }
}

std::string ListenerScrape(int port, int timeout_ms) {
  const int fd = ListenerConnect(port);
  const std::string req = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
  EXPECT_EQ(send(fd, req.data(), req.size(), MSG_NOSIGNAL), ssize_t(req.size()));
  std::string out = ListenerReadAll(fd, timeout_ms);
  close(fd);
  return out;
}

// Slow and silent clients, and clients that give up within milliseconds,
// never hold up the scrapes beside them, while the registry changes under
// the scrapes; each of the slow ones is dropped at the request deadline.
TEST(PromListener, SlowClientsHoldNoScrapeAndAreDroppedAtTheDeadline) {
  PromListener l;
  ASSERT_FALSE(l.Listen("127.0.0.1:0", "/metrics"));
  l.Serve(nullptr);
  auto vec = std::make_shared<PromCounterVec>("norq_test_listener_" + std::to_string(getpid()), "h",
                                              std::vector<std::string>{"k"});
  ASSERT_FALSE(PromRegistry::Default().Register(vec));
  // A vector without children gathers nothing: the first scrape may come
  // before the writer's first add.
  ASSERT_FALSE(vec->Add({"0"}, 1));

  const auto slowStart = ListenerClock::now();
  std::vector<int> slow;
  for (int i = 0; i < 30; ++i) {
    slow.push_back(ListenerConnect(l.Port()));
    if (i % 2 == 0) send(slow.back(), "GET /metr", 9, MSG_NOSIGNAL);
  }
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; !done; ++i) ASSERT_FALSE(vec->Add({std::to_string(i % 50)}, 1));
  });
  std::atomic<int> answered{0}, scrapes{0};
  std::atomic<int64_t> slowestMs{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 8; ++t) {
    clients.emplace_back([&, t] {
      for (int i = 0; i < 30; ++i) {
        switch ((t + i) % 3) {
          case 0: {
            ++scrapes;
            const auto start = ListenerClock::now();
            const std::string got = ListenerScrape(l.Port(), 3000);
            const int64_t ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(ListenerClock::now() - start)
                    .count();
            if (got.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 &&
                got.find("norq_test_listener_") != std::string::npos) {
              ++answered;
            }
            for (int64_t seen = slowestMs;
                 ms > seen && !slowestMs.compare_exchange_weak(seen, ms);) {
            }
            break;
          }
          case 1: {  // asks, then leaves at once
            const int fd = ListenerConnect(l.Port());
            send(fd, "GET /metrics HTTP/1.1\r\n\r\n", 25, MSG_NOSIGNAL);
            close(fd);
            break;
          }
          default: {  // half a request, then a deadline of a few milliseconds of its own
            const int fd = ListenerConnect(l.Port());
            send(fd, "GET /met", 8, MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + (t * 7 + i) % 20));
            close(fd);
          }
        }
      }
    });
  }
  for (std::thread& c : clients) c.join();
  done = true;
  writer.join();
  EXPECT_EQ(answered.load(), scrapes.load());
  EXPECT_LT(slowestMs.load(), 3000);

  // The slow clients are dropped once their deadline passes, not before.
  const auto bound = std::chrono::nanoseconds(kPromRequestDeadline.Nanoseconds());
  for (int fd : slow) {
    const auto left = bound + std::chrono::seconds(3) - (ListenerClock::now() - slowStart);
    bool closed = false;
    ListenerReadAll(fd, int(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()),
                    &closed);
    EXPECT_TRUE(closed);
    close(fd);
  }
  const auto took = ListenerClock::now() - slowStart;
  EXPECT_GE(took, bound - std::chrono::milliseconds(100));
  EXPECT_LT(took, bound + std::chrono::seconds(3));
  EXPECT_FALSE(l.Failure()) << l.Failure().Message();
  l.Stop();
  EXPECT_TRUE(PromRegistry::Default().Unregister(vec.get()));
}

int ListenerOpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

double ListenerCPUSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// With no descriptor left to accept a waiting connection, the loop pauses
// instead of polling a socket that stays ready; once one is free again the
// waiting scrape is answered.
TEST(PromListener, RunningOutOfDescriptorsBacksOffInsteadOfSpinning) {
  PromListener l;
  ASSERT_FALSE(l.Listen("127.0.0.1:0", "/metrics"));
  l.Serve(nullptr);
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = rlim_t(ListenerOpenDescriptors() + 8);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> fillers;
  for (int fd; (fd = dup(client)) >= 0;) fillers.push_back(fd);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(l.Port()));
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const std::string req = "GET /metrics HTTP/1.1\r\n\r\n";
  ASSERT_EQ(send(client, req.data(), req.size(), MSG_NOSIGNAL), ssize_t(req.size()));

  const double cpu = ListenerCPUSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double spent = ListenerCPUSeconds() - cpu;
  EXPECT_LT(spent, 0.3) << "the accept loop spun";

  for (int fd : fillers) close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  const std::string got = ListenerReadAll(client, 3000);
  EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
  close(client);
  EXPECT_FALSE(l.Failure()) << l.Failure().Message();
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
