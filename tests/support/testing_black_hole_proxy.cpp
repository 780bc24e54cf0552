/*
 * Carries bytes between clients and a loopback server, with one thread accepting and one more for
 * each connection. The threads share no queue: they read atomic flags on every turn of their
 * loops, so a change of mode takes effect at the next turn without any signal. Holding traffic
 * back simply means not reading it, which leaves the bytes in the kernel's socket buffers.
 */
#include "testing_black_hole_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace norq::test_support {
namespace {

// Upper bound on each poll and sleep, and so roughly on how late a thread notices a changed flag.
constexpr int kTickMs = 20;

// Writes all of data; false when the peer is gone.
bool SendAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // peer into an error instead of a SIGPIPE that would end the process.
    const ssize_t w = send(fd, data, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

int DialUpstream(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

BlackHoleProxy::BlackHoleProxy(uint16_t upstream) : upstream_(upstream) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_, 64) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return;
  }
  // The bind asked for port 0, so the port the kernel picked is known only from getsockname.
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

BlackHoleProxy::~BlackHoleProxy() {
  stop_ = true;
  // The acceptor goes first, so that no carrier can be added while the others are joined. Joining
  // under mu_ cannot deadlock because Carry does not take it.
  if (acceptor_.joinable()) acceptor_.join();
  std::lock_guard lock(mu_);
  for (std::thread& t : carriers_) t.join();
  close(listener_);
}

void BlackHoleProxy::Accept() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, kTickMs) <= 0) continue;
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    std::lock_guard lock(mu_);
    carriers_.emplace_back([this, client] { Carry(client); });
  }
}

void BlackHoleProxy::Carry(int client) {
  // A connection that arrives in the black hole is held, unanswered.
  while (black_hole_ && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
  // When stopping, no upstream is dialled; -1 skips the loop and only the client is closed.
  const int server = stop_ ? -1 : DialUpstream(upstream_);
  // The count at the start marks the connection's age. If it was 0 and ForgetOpenConnections makes
  // it 1, this connection idles until the proxy stops, while one that starts afterwards remembers
  // 1 and is carried.
  const uint64_t remembered = forgotten_;
  char buf[16384];
  while (server >= 0 && !stop_) {
    if (black_hole_ || forgotten_ != remembered) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
      continue;
    }
    pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    if (poll(p, 2, kTickMs) <= 0) continue;
    bool open = true;
    for (int i = 0; i < 2 && open; ++i) {
      // Hang-ups and errors are also passed to recv, which first hands over bytes still queued and
      // only then reports the end.
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = recv(p[i].fd, buf, sizeof buf, 0);
      // p[1 - i] is the opposite side. An end or failure on either side ends both.
      open = n > 0 && SendAll(p[1 - i].fd, buf, static_cast<size_t>(n));
    }
    if (!open) break;
  }
  if (server >= 0) close(server);
  close(client);
}

}  // namespace norq::test_support
