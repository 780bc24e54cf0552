/*
 * Serves metric scrapes over plain sockets, with one thread that accepts connections and answers
 * them in turn. Listen opens the socket, Serve starts Loop on its own thread, Loop hands each
 * accepted connection to Answer, and Stop ends the loop and then closes the socket. Listen must
 * come first: it writes fd_ and path_ before the thread exists, so Loop and Answer can read them
 * without a lock. stopping_ is the signal between Stop and the thread; it is not set back, so a
 * stopped listener cannot serve again.
 */
#include "analytics/ulvos/prometheus_listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "analytics/ulvos/prometheus_registry.h"

namespace norq::analytics::ulvos {

namespace {

base::Error SysError(const std::string& op, const std::string& addr, int err) {
  return base::New("listen tcp " + addr + ": " + op + ": " + std::strerror(err));
}

// send may take only part of the data, so off advances by what was taken: if 16000 of 20000 bytes
// go out, the next call offers the last 4000. MSG_NOSIGNAL makes a closed peer an error return
// instead of a SIGPIPE.
bool SendAll(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += size_t(n);
  }
  return true;
}

}  // namespace

base::Error PromListener::Listen(const std::string& addr, std::string path) {
  path_ = std::move(path);
  // The last colon is the separator because an IPv6 host has colons of its own: [::1]:9090 gives
  // port 9090 and host [::1], whose brackets are removed below since getaddrinfo takes the bare
  // form.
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
  hints.ai_flags = AI_PASSIVE;
  addrinfo* res = nullptr;
  if (int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &res)) {
    return base::New("listen tcp " + addr + ": " + gai_strerror(rc));
  }
  int err = 0;
  std::string op = "socket";
  for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      err = errno;
      continue;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      // errno is saved before close, which may overwrite it.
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
    // Port 0 lets the kernel choose a port, so the real one is read back from the bound socket for
    // Port().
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
  return {};
}

void PromListener::Serve(std::function<void(const base::Error&)> onFailure) {
  thread_ = std::thread([this, onFailure = std::move(onFailure)] { Loop(onFailure); });
}

void PromListener::Stop() {
  if (stopping_.exchange(true)) return;
  // shutdown wakes the loop, and close waits for the join: a descriptor closed while Loop still
  // polls it could be reissued for something else.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void PromListener::Loop(std::function<void(const base::Error&)> onFailure) {
  while (!stopping_) {
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, 200);
    if (ready < 0 && errno == EINTR) continue;
    // Stop's shutdown also ends the poll, so the flag is tested before the result is judged;
    // otherwise an ordinary stop could be reported through onFailure.
    if (stopping_) return;
    if (ready < 0 || (p.revents & (POLLERR | POLLNVAL)) != 0) {
      if (onFailure) onFailure(base::New(std::string("accept: ") + std::strerror(errno)));
      return;
    }
    if (ready == 0) continue;
    int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) continue;
      if (stopping_) return;
      if (onFailure) onFailure(base::New(std::string("accept: ") + std::strerror(errno)));
      return;
    }
    // Connections share this one thread, so a silent client would block later scrapes and Stop's
    // join; each recv or send on the connection gives up after 5 seconds.
    timeval tv{5, 0};
    setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(conn, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    Answer(conn);
    ::close(conn);
  }
}

void PromListener::Answer(int conn) const {
  std::string head;
  char buf[4096];
  // The whole head is searched after each read because the blank line may be split across two
  // reads.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 64 * 1024) {
    ssize_t n = ::recv(conn, buf, sizeof buf, 0);
    if (n <= 0) return;
    head.append(buf, size_t(n));
  }
  const size_t sp1 = head.find(' ');
  const size_t sp2 = sp1 == std::string::npos ? sp1 : head.find(' ', sp1 + 1);
  if (sp2 == std::string::npos) {
    SendAll(conn, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  // For "GET /metrics?x=1 HTTP/1.1" the spaces are at 3 and 16, so the target is the 12 characters
  // between them, and cutting at the question mark leaves /metrics. Without a question mark, find
  // returns npos and substr keeps it all.
  const std::string method = head.substr(0, sp1);
  std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
  target = target.substr(0, target.find('?'));
  if (target != path_ || (method != "GET" && method != "HEAD")) {
    const std::string body = "404 page not found\n";
    SendAll(conn,
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    return;
  }
  const std::string body = PromRegistry::Default().Gather();
  std::string reply =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
      "Content-Length: " +
      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  // HEAD gets the Content-Length that GET would have, which is why the body is gathered for both.
  if (method == "GET") reply += body;
  SendAll(conn, reply);
}

}  // namespace norq::analytics::ulvos
