/*
 * Sends syslog frames over a connected UDP or TCP socket and replaces the socket when a write
 * fails. Dial checks the priority and makes the first connection; Write then holds the mutex while
 * it frames and sends a message, reconnecting through the same path as Dial if needed. The Locked
 * methods expect mu_ to be held, as it guards both the socket and the host name put into frames.
 */
#include "analytics/ulvos/syslog_writer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/blocking_region.h"
#include "base/gofmt.h"
#include "base/time.h"

namespace norq::analytics::ulvos {

namespace {

// Stands in for the host name when the system gives none. An IPv6 address is put in brackets to
// keep its colons apart from the port, as in "[::1]:514"; a failed lookup gives "".
std::string LocalAddress(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "";
  char host[INET6_ADDRSTRLEN] = {};
  int port = 0;
  if (ss.ss_family == AF_INET) {
    auto* sa = reinterpret_cast<sockaddr_in*>(&ss);
    inet_ntop(AF_INET, &sa->sin_addr, host, sizeof host);
    port = ntohs(sa->sin_port);
    return base::Sprintf("%s:%d", std::string(host), static_cast<int64_t>(port));
  }
  auto* sa = reinterpret_cast<sockaddr_in6*>(&ss);
  inet_ntop(AF_INET6, &sa->sin6_addr, host, sizeof host);
  port = ntohs(sa->sin6_port);
  return base::Sprintf("[%s]:%d", std::string(host), static_cast<int64_t>(port));
}

base::Error DialSocket(const std::string& network, const std::string& address, int* out) {
  // The last colon separates the port, so "[::1]:514" splits into "[::1]" and "514"; the brackets
  // are then removed because getaddrinfo does not accept them.
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos) {
    return base::Errorf("dial %s %s: missing port in address", network, address);
  }
  std::string host = address.substr(0, colon);
  const std::string port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  base::BlockingRegion region;
  addrinfo hints{}, *res = nullptr;
  hints.ai_socktype = network == "tcp" ? SOCK_STREAM : SOCK_DGRAM;
  if (int rc = getaddrinfo(host.empty() ? "127.0.0.1" : host.c_str(), port.c_str(), &hints, &res)) {
    return base::Errorf("dial %s %s: %s", network, address, gai_strerror(rc));
  }
  base::Error err;
  int fd = -1;
  for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    // The first address that connects wins. For UDP, connect only fixes the peer, so success does
    // not show that a daemon is listening.
    if (fd >= 0 && ::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) break;
    // The error text is built before close, which may change errno.
    err = base::Errorf("dial %s %s: %s", network, address, std::strerror(errno));
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  freeaddrinfo(res);
  if (fd < 0) return err ? err : base::Errorf("dial %s %s: no address", network, address);
  *out = fd;
  return {};
}

}  // namespace

SyslogWriter::~SyslogWriter() {
  if (fd_ >= 0) ::close(fd_);
}

base::Error SyslogWriter::Dial(const std::string& network, const std::string& address, int priority,
                               const std::string& tag, std::unique_ptr<SyslogWriter>* out) {
  if (priority < 0 || priority > kSyslogMaxPriority) return base::New("syslog: invalid priority");
  std::unique_ptr<SyslogWriter> w(new SyslogWriter(network, address, priority, tag));
  // Declared after w, so on a failed connection the mutex is unlocked before the writer that owns
  // it is destroyed.
  std::lock_guard<std::mutex> lock(w->mu_);
  if (base::Error err = w->connectLocked()) return err;
  *out = std::move(w);
  return {};
}

base::Error SyslogWriter::connectLocked() {
  if (fd_ >= 0) {
    ::close(fd_);
    // Stays -1 if dialling fails, so the next Write goes straight to a new connection.
    fd_ = -1;
  }
  int fd = -1;
  if (base::Error err = DialSocket(network_, address_, &fd)) return err;
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
  hostname_ = name[0] != '\0' ? name : LocalAddress(fd);
  fd_ = fd;
  return {};
}

std::string SyslogWriter::Frame(const std::string& message, const std::string& timestamp,
                                const std::string& host) const {
  // A message that already ends in a line feed gets no second one: "a" and "a\n" give the same
  // frame.
  const char* nl = message.ends_with('\n') ? "" : "\n";
  return base::Sprintf("<%d>%s %s %s[%d]: %s%s", static_cast<int64_t>(priority_), timestamp, host,
                       tag_, static_cast<int64_t>(getpid()), message, nl);
}

base::Error SyslogWriter::writeLocked(const std::string& message) {
  if (fd_ < 0) return base::New("syslog: not connected");
  const std::string frame = Frame(message, base::Time::Now().FormatRFC3339(), hostname_);
  std::string_view rest = frame;
  base::BlockingRegion region;
  while (!rest.empty()) {
    // A stream socket may take only part of the frame, so the loop sends the rest. MSG_NOSIGNAL
    // turns a closed connection into an error instead of a SIGPIPE that could end the process.
    const ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Errorf("write %s %s: %s", network_, address_, std::strerror(errno));
    rest.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

base::Error SyslogWriter::Write(const std::string& message) {
  std::lock_guard<std::mutex> lock(mu_);
  // A failure here is not reported, since the second attempt decides the result. That attempt
  // builds its frame anew, with a fresh time stamp and the host name read on reconnecting.
  if (fd_ >= 0 && !writeLocked(message)) return {};
  if (base::Error err = connectLocked()) return err;
  return writeLocked(message);
}

}  // namespace norq::analytics::ulvos
