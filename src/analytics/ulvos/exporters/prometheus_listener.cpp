/*
 * Opens a listening TCP socket and answers scrapes from one poll loop on its own thread. Listen
 * resolves and binds the address, Serve starts the loop, and Stop wakes it through an eventfd,
 * joins the thread and only then closes the descriptors. Each accepted connection is a Conn that
 * Loop polls for reading until its head is in, then for writing until Step has sent what Reply
 * built. A fatal poll or accept error is stored under the mutex for Failure and handed to the
 * callback.
 */
#include "analytics/ulvos/exporters/prometheus_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "analytics/ulvos/exporters/prometheus_registry.h"

namespace norq::analytics::ulvos::exporters {

namespace {

using PromClock = std::chrono::steady_clock;

base::Error SysError(const std::string& op, const std::string& addr, int err) {
  return base::New("listen tcp " + addr + ": " + op + ": " + std::strerror(err));
}

std::chrono::nanoseconds PromNanos(base::Duration d) {
  return std::chrono::nanoseconds(d.Nanoseconds());
}

// Whether an accept error passes by itself (descriptors, buffers or memory
// freed again) and is worth waiting out.
bool PassingAcceptError(int err) {
  return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

// The error a poll of the listening socket reported, for the message.
int PromPollError(int fd, short revents) {
  // POLLNVAL means the descriptor itself is not open, so there is no socket to ask. EIO stands in
  // when SO_ERROR yields nothing, so the message never reads as success.
  if ((revents & POLLNVAL) != 0) return EBADF;
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err == 0) return EIO;
  return err;
}

}  // namespace

base::Error PromListener::Listen(const std::string& addr, std::string path) {
  path_ = std::move(path);
  // The last colon splits host from port, since an IPv6 host has colons of its own: "[::1]:9090"
  // gives "[::1]" and "9090". The brackets then come off because getaddrinfo takes the bare
  // address.
  const size_t colon = addr.rfind(':');
  if (colon == std::string::npos)
    return base::New("listen tcp " + addr + ": missing port in address");
  std::string host = addr.substr(0, colon);
  const std::string port = addr.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // With a null host, AI_PASSIVE makes getaddrinfo return the wildcard address instead of
  // loopback.
  hints.ai_flags = AI_PASSIVE;
  addrinfo* res = nullptr;
  if (int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &res)) {
    return base::New("listen tcp " + addr + ": " + gai_strerror(rc));
  }
  int err = 0;
  std::string op = "socket";
  // Takes the first resolved address that both binds and listens; a failure moves on to the next
  // one and counts only if none succeeds.
  for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      err = errno;
      continue;
    }
    int one = 1;
    // Lets a restarted process bind while connections of the previous one linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      err = errno;
      op = "bind";
      ::close(fd);
      continue;
    }
    if (::listen(fd, 64) != 0) {
      err = errno;
      op = "listen";
      ::close(fd);
      continue;
    }
    // Reads the port back from the socket, because port 0 in the address lets the kernel choose
    // one.
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    port_ = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                        : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    fd_ = fd;
    break;
  }
  freeaddrinfo(res);
  if (fd_ < 0) return SysError(op, addr, err);
  // The loop accepts until EAGAIN; on a blocking socket that last accept would stall every open
  // connection.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) {
    const int e = errno;
    ::close(fd_);
    fd_ = -1;
    return SysError("eventfd", addr, e);
  }
  return {};
}

// Has no destructor that closes fd: Conns are moved between vectors, and Loop closes each
// descriptor where it drops the connection.
struct PromListener::Conn {
  int fd = -1;
  PromClock::time_point deadline;
  std::string in;
  std::string out;  // the answer, once the head is in
  size_t sent = 0;
  bool replying = false;
};

void PromListener::Serve(std::function<void(const base::Error&)> onFailure) {
  thread_ = std::thread([this, onFailure = std::move(onFailure)] { Loop(onFailure); });
}

void PromListener::Stop() {
  // Only the first call does the work, so the destructor may follow an explicit Stop.
  if (stopping_.exchange(true)) return;
  if (wake_fd_ >= 0) {
    const uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }
  // The join comes before the closes, or the loop could poll descriptors already closed or reused.
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
  fd_ = wake_fd_ = -1;
}

base::Error PromListener::Failure() const {
  std::lock_guard lock(mu_);
  return failure_;
}

void PromListener::Loop(const std::function<void(const base::Error&)>& onFailure) {
  std::vector<Conn> conns;
  const auto closeAll = [&] {
    for (Conn& c : conns) ::close(c.fd);
    conns.clear();
  };
  // The error is stored before the callback runs and the lock is released by then, so the callback
  // can call Failure without a deadlock.
  const auto fail = [&](const base::Error& err) {
    closeAll();
    {
      std::lock_guard lock(mu_);
      failure_ = err;
    }
    if (onFailure) onFailure(err);
  };
  base::Duration delay(0);
  PromClock::time_point acceptAfter{};  // the back-off's end
  std::vector<pollfd> fds;
  while (!stopping_) {
    const auto now = PromClock::now();
    const bool accepting = conns.size() < kPromMaxConnections && now >= acceptAfter;
    // Slot 0 is the eventfd, slot 1 the listening socket, and connection i sits at i + 2. poll
    // ignores an entry whose descriptor is -1, which is how accepting is paused.
    fds.assign({{wake_fd_, POLLIN, 0}, {accepting ? fd_ : -1, POLLIN, 0}});
    auto wakeAt = now + PromNanos(kPromRequestDeadline);
    if (!accepting && conns.size() < kPromMaxConnections) wakeAt = std::min(wakeAt, acceptAfter);
    for (const Conn& c : conns) {
      fds.push_back({c.fd, short(c.replying ? POLLOUT : POLLIN), 0});
      wakeAt = std::min(wakeAt, c.deadline);
    }
    // Rounded up: with 0.4 ms left, rounding down would give a zero timeout and spin until the
    // deadline.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now).count();
    const int ready = ::poll(fds.data(), fds.size(), int(std::clamp<int64_t>(wait, 0, 1 << 30)));
    if (ready < 0 && errno != EINTR) {
      fail(base::New(std::string("poll: ") + std::strerror(errno)));
      return;
    }
    if (stopping_ || fds[0].revents != 0) break;
    // Serve the open connections first: they are what frees descriptors.
    std::vector<Conn> kept;
    kept.reserve(conns.size());
    for (size_t i = 0; i < conns.size(); ++i) {
      Conn& c = conns[i];
      const bool ready_now = ready > 0 && fds[i + 2].revents != 0;
      // The deadline is checked even for idle connections and after a successful step, so a client
      // that trickles bytes cannot extend it.
      if ((ready_now && !Step(c)) || PromClock::now() >= c.deadline) {
        ::close(c.fd);
        continue;
      }
      kept.push_back(std::move(c));
    }
    conns = std::move(kept);
    if (ready <= 0 || fds[1].revents == 0) continue;
    if ((fds[1].revents & (POLLERR | POLLNVAL)) != 0) {
      fail(base::New(std::string("accept: ") + std::strerror(PromPollError(fd_, fds[1].revents))));
      return;
    }
    while (conns.size() < kPromMaxConnections) {
      const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (conn >= 0) {
        delay = base::Duration(0);
        Conn c;
        c.fd = conn;
        c.deadline = PromClock::now() + PromNanos(kPromRequestDeadline);
        conns.push_back(std::move(c));
        continue;
      }
      const int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK) break;
      // These concern one call or one connection, not the listening socket, so the next accept is
      // tried at once.
      if (err == EINTR || err == ECONNABORTED || err == EPROTO) continue;
      if (!PassingAcceptError(err)) {
        fail(base::New(std::string("accept: ") + std::strerror(err)));
        return;
      }
      // The connection stays in the backlog and the socket stays ready:
      // without a pause the loop would spin until a descriptor frees.
      delay = delay == base::Duration(0) ? kPromAcceptFirstDelay
                                         : std::min(delay * 2, kPromAcceptMaxDelay);
      // Consecutive failures wait 5, 10, 20 and so on up to 640, then 1000 ms; a successful accept
      // resets the delay.
      acceptAfter = PromClock::now() + PromNanos(delay);
      break;
    }
  }
  closeAll();
}

bool PromListener::Step(Conn& c) const {
  if (!c.replying) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n > 0) {
        c.in.append(buf, size_t(n));
        // Searches the whole buffer, as the blank line may be split between two reads. A head that
        // reaches the cap is answered from what has arrived.
        if (c.in.find("\r\n\r\n") != std::string::npos || c.in.size() >= kPromMaxHead) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // Zero bytes means the client closed its side, which ends the connection; only a drained
      // socket keeps it.
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);  // wait for more
    }
    c.out = Reply(c.in);
    c.in.clear();
    c.replying = true;
  }
  while (c.sent < c.out.size()) {
    // Without MSG_NOSIGNAL, a client that has already left would raise SIGPIPE, which by default
    // ends the process.
    const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
    if (n > 0) {
      c.sent += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return false;  // answered
}

std::string PromListener::Reply(const std::string& head) const {
  const size_t sp1 = head.find(' ');
  const size_t sp2 = sp1 == std::string::npos ? sp1 : head.find(' ', sp1 + 1);
  if (sp2 == std::string::npos) {
    return "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  }
  const std::string method = head.substr(0, sp1);
  std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
  // Drops a query string: "/metrics?x=1" becomes "/metrics". Without a "?" find returns npos and
  // the target stays whole.
  target = target.substr(0, target.find('?'));
  if (target != path_ || (method != "GET" && method != "HEAD")) {
    const std::string body = "404 page not found\n";
    return "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }
  // Gathered for HEAD too, so that its Content-Length is that of the body a GET would get. This
  // runs on the loop's thread, so other connections wait meanwhile.
  const std::string body = PromRegistry::Default().Gather();
  std::string reply =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  if (method == "GET") reply += body;
  return reply;
}

}  // namespace norq::analytics::ulvos::exporters
