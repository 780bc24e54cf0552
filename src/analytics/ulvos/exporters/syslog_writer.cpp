/*
 * Sends syslog frames over one connected socket, with every wait measured against a steady-clock
 * deadline. Dial builds a writer and connects it through connectLocked, which uses DialSocket to
 * resolve the address and connect. Write takes the mutex, has writeLocked send the frame, and on a
 * failure other than a time-out reconnects and sends once more. The mutex guards the descriptor
 * and the host name, so the two Locked methods need it held. A descriptor of -1 means not
 * connected.
 */
#include "analytics/ulvos/exporters/syslog_writer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/gofmt.h"
#include "base/time.h"
#include "runtime/blocking_region.h"

namespace norq::analytics::ulvos::exporters {

const base::Error ErrSyslogTimeout = base::New("i/o timeout");

namespace {

using SyslogClock = std::chrono::steady_clock;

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

SyslogClock::time_point SyslogAfter(base::Duration d) {
  return SyslogClock::now() + std::chrono::nanoseconds(d.Nanoseconds());
}

// Milliseconds left until deadline for poll, at least 0.
int SyslogMillisLeft(SyslogClock::time_point deadline) {
  // The cast drops fractions, so with 0.9 ms left poll gets 0 and returns at once. A deadline
  // already past gives a negative count, which must be raised to 0 because poll takes a negative
  // time-out as wait for ever. The upper bound keeps the value within an int.
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SyslogClock::now()).count();
  return int(std::clamp<int64_t>(left, 0, 1 << 30));
}

// Waits until fd is ready for events or deadline passes; false on time-out.
bool SyslogAwaitReady(int fd, short events, SyslogClock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, SyslogMillisLeft(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    // A signal only restarts the wait, with the time left worked out afresh, so repeated signals
    // do not extend the deadline.
    if (errno != EINTR) return true;  // the next call reports the error
  }
}

// A non-blocking connect that gives up at deadline.
bool SyslogConnectBefore(int fd, const sockaddr* addr, socklen_t len,
                         SyslogClock::time_point deadline) {
  // Failure is told through errno, which DialSocket turns into its message; each path that returns
  // false therefore has to leave errno set.
  if (::connect(fd, addr, len) == 0) return true;
  if (errno != EINPROGRESS) return false;
  if (!SyslogAwaitReady(fd, POLLOUT, deadline)) {
    errno = ETIMEDOUT;
    return false;
  }
  // Writability only says that the attempt has finished, not that it succeeded; SO_ERROR holds the
  // outcome.
  int err = 0;
  socklen_t n = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &n) != 0) return false;
  errno = err;
  return err == 0;
}

base::Error DialSocket(const std::string& network, const std::string& address,
                       SyslogClock::time_point deadline, int* out) {
  // The last colon splits host from port, so "[::1]:5140" gives "[::1]" and "5140", and the
  // brackets are then taken off for getaddrinfo. An empty host, as in ":5140", means 127.0.0.1.
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos) {
    return base::Errorf("dial %s %s: missing port in address", network, address);
  }
  std::string host = address.substr(0, colon);
  const std::string port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  runtime::BlockingRegion region;
  addrinfo hints{}, *res = nullptr;
  hints.ai_socktype = network == "tcp" ? SOCK_STREAM : SOCK_DGRAM;
  if (int rc = getaddrinfo(host.empty() ? "127.0.0.1" : host.c_str(), port.c_str(), &hints, &res)) {
    return base::Errorf("dial %s %s: %s", network, address, gai_strerror(rc));
  }
  base::Error err;
  int fd = -1;
  // Tries the resolved addresses in order until one connects. They share one deadline, so a slow
  // address leaves less time for the next, and if all fail the error of the last one tried is
  // returned.
  for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd >= 0 && SyslogConnectBefore(fd, ai->ai_addr, ai->ai_addrlen, deadline)) break;
    // The error is built before close, which may overwrite errno.
    err = errno == ETIMEDOUT
              ? base::Errorf("dial %s %s: %w", network, address, ErrSyslogTimeout)
              : base::Errorf("dial %s %s: %s", network, address, std::strerror(errno));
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
  // Nobody else can reach the new writer yet; the lock keeps connectLocked's precondition.
  // Declared after w, it is released before a failed dial destroys the writer and its mutex.
  std::lock_guard<std::timed_mutex> lock(w->mu_);
  if (base::Error err = w->connectLocked(SyslogAfter(kSyslogDialTimeout))) return err;
  *out = std::move(w);
  return {};
}

base::Error SyslogWriter::connectLocked(SyslogClock::time_point deadline) {
  if (fd_ >= 0) {
    ::close(fd_);
    // Cleared before dialling, so a failed dial leaves the writer disconnected rather than holding
    // a closed descriptor. The next Write then gets "not connected" from writeLocked and dials
    // again.
    fd_ = -1;
  }
  int fd = -1;
  if (base::Error err = DialSocket(network_, address_,
                                   std::min(deadline, SyslogAfter(kSyslogDialTimeout)), &fd)) {
    return err;
  }
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
  hostname_ = name[0] != '\0' ? name : LocalAddress(fd);
  fd_ = fd;
  return {};
}

std::string SyslogWriter::Frame(const std::string& message, const std::string& timestamp,
                                const std::string& host) const {
  const char* nl = message.ends_with('\n') ? "" : "\n";
  return base::Sprintf("<%d>%s %s %s[%d]: %s%s", static_cast<int64_t>(priority_), timestamp, host,
                       tag_, static_cast<int64_t>(getpid()), message, nl);
}

base::Error SyslogWriter::writeLocked(const std::string& message,
                                      SyslogClock::time_point deadline) {
  if (fd_ < 0) return base::New("syslog: not connected");
  const std::string frame = Frame(message, base::Time::Now().FormatRFC3339(), hostname_);
  std::string_view rest = frame;
  runtime::BlockingRegion region;
  while (!rest.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that could end the
    // process. MSG_DONTWAIT makes a full buffer return EAGAIN, so that waiting happens in
    // SyslogAwaitReady, under the deadline.
    const ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      // A stream may take part of the frame: if 4000 of 10000 bytes go, the loop continues with
      // the remaining 6000.
      rest.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && SyslogAwaitReady(fd_, POLLOUT, deadline))
      continue;
    base::Error err =
        errno == EAGAIN || errno == EWOULDBLOCK
            ? base::Errorf("write %s %s: %w", network_, address_, ErrSyslogTimeout)
            : base::Errorf("write %s %s: %s", network_, address_, std::strerror(errno));
    // A frame that failed before its first byte went leaves the connection open for reuse.
    if (rest.size() != frame.size()) {
      // Half a frame went: whatever followed on this stream would read as
      // its end.
      ::close(fd_);
      fd_ = -1;
    }
    return err;
  }
  return {};
}

base::Error SyslogWriter::Write(const base::Context& ctx, const std::string& message) {
  auto deadline = SyslogAfter(kSyslogWriteTimeout);
  const auto callers = ctx.Deadline();
  // The earlier deadline covers the lock, both writes and the reconnection together: a caller with
  // 300 ms left gets 300 ms for all of it, not for each step.
  const bool callerFirst = callers && *callers < deadline;
  if (callerFirst) deadline = *callers;
  // The caller's end, told as its context tells it, also in the instant
  // before the context itself has noticed its deadline.
  const auto ended = [&]() -> base::Error {
    if (base::Error err = ctx.Err()) return base::Errorf("syslog: %w", err);
    if (callerFirst && SyslogClock::now() >= deadline) {
      return base::Errorf("syslog: %w", base::DeadlineExceeded);
    }
    return base::Error();
  };
  std::unique_lock<std::timed_mutex> lock(mu_, std::defer_lock);
  {
    runtime::BlockingRegion region;
    if (!lock.try_lock_until(deadline)) {
      if (base::Error err = ended()) return err;
      return base::Errorf("syslog: waiting for an earlier frame: %w", ErrSyslogTimeout);
    }
  }
  base::Error err = writeLocked(message, deadline);
  if (!err) return {};
  // The caller's own end takes precedence over the socket error, here and after each later step.
  if (base::Error end = ended()) return end;
  // Out of time: a new connection would only spend more of it.
  if (base::Is(err, ErrSyslogTimeout)) return err;
  if (base::Error again = connectLocked(deadline)) return ended() ? ended() : again;
  // The whole message is framed again with a new time stamp; nothing resumes from where the first
  // attempt stopped.
  err = writeLocked(message, deadline);
  if (err && ended()) return ended();
  return err;
}

}  // namespace norq::analytics::ulvos::exporters
