/*
 * Carries bytes over a non-blocking socket, in the clear or through OpenSSL. Dial resolves and
 * connects, runs the handshake if TLS is asked for, and hands out the stream only once it is
 * ready. Reads and writes share one pattern: try the operation, and if it would block, wait for
 * the socket until the deadline and try again. Wait does this for the plain socket, while SSLWait
 * first translates OpenSSL's result into the direction to wait for.
 */
#include "redis/stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/errno_text.h"
#include "redis/errors.h"
#include "runtime/blocking_region.h"
#include "runtime/park.h"

namespace norq::redis {

namespace {

// Go's wording: "dial tcp 127.0.0.1:1: connect: connection refused".
std::string Errno(const std::string& op, const std::string& addr, int err) {
  // Only a failed dial names the system call, as in Go: "write tcp addr: ..." has no such part.
  return op + " tcp " + addr + ": " + (op == "dial" ? "connect: " : "") + base::ErrnoText(err);
}

// TCP keep-alive on every connection to a server: a pooled connection may
// sit idle for up to 240 times the time-out (20 minutes by default), far
// longer than NAT gateways and load balancers keep a silent flow (Azure's
// 4 minutes is the shortest common default), and a read blocked on a peer
// that vanished would otherwise wait for ever. The first probe after 30
// idle seconds keeps such state alive; three unanswered probes 10 seconds
// apart end the connection, so a dead peer is noticed within a minute.
constexpr int kKeepAliveIdleSeconds = 30;
constexpr int kKeepAliveIntervalSeconds = 10;
constexpr int kKeepAliveProbes = 3;

// As for TCP_NODELAY, a kernel that refuses an option leaves the
// connection usable, so failures are not errors.
void SetSocketOptions(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleSeconds, sizeof(int));
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalSeconds, sizeof(int));
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof(int));
}

// The parsed bytes are discarded; buf has the IPv6 size so that either family fits.
bool IsIPLiteral(const std::string& host) {
  unsigned char buf[sizeof(struct in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

// For "[::1]:6379", close is 4, the host is the 3 characters after the bracket and the port starts
// at index 6. An unbracketed "::1:6379" is refused because its host part still holds a colon; the
// outputs have been written by then, so use them only on true.
bool SplitHostPort(std::string_view addr, std::string* host, std::string* port) {
  if (!addr.empty() && addr.front() == '[') {
    size_t close = addr.find(']');
    if (close == std::string_view::npos || close + 1 >= addr.size() || addr[close + 1] != ':') {
      return false;
    }
    *host = std::string(addr.substr(1, close - 1));
    *port = std::string(addr.substr(close + 2));
    return true;
  }
  size_t colon = addr.rfind(':');
  if (colon == std::string_view::npos) return false;
  *host = std::string(addr.substr(0, colon));
  *port = std::string(addr.substr(colon + 1));
  return host->find(':') == std::string::npos;
}

Stream::~Stream() {
  // The TLS state goes before the descriptor it works on. SSL_set_fd does not hand over ownership
  // of the socket, so it is closed here.
  if (ssl_ != nullptr) SSL_free(ssl_);
  if (fd_ >= 0) ::close(fd_);
}

// Leaves the descriptor open: closing it here could let its number be reused while another thread
// is still reading from it. The destructor closes it.
void Stream::Shutdown() { ::shutdown(fd_, SHUT_RDWR); }

// Success means only that the socket is worth trying again; the caller's next operation finds out
// whether it failed.
base::Error Stream::Wait(short events, Deadline deadline, const char* op) {
  const int n = runtime::WaitFd(fd_, events == POLLOUT, deadline);
  if (n > 0) return base::Error();
  if (n == 0) return MakeNetError(std::string(op) + " tcp " + addr_ + ": i/o timeout", true);
  return MakeNetError(Errno(op, addr_, errno));
}

base::Error Stream::Dial(const std::string& addr, Deadline deadline, const TLSContext* tls,
                         std::unique_ptr<Stream>* out) {
  std::string host, port;
  if (!SplitHostPort(addr, &host, &port)) {
    return MakeNetError("dial tcp " + addr + ": missing port in address");
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  // An empty host, as in ":6379", means the local machine.
  const std::string lookup = host.empty() ? "127.0.0.1" : host;
  int rc;
  {
    runtime::BlockingRegion looking_up;
    rc = ::getaddrinfo(lookup.c_str(), port.c_str(), &hints, &res);
  }
  if (rc != 0) {
    return MakeNetError("dial tcp " + addr + ": lookup " + lookup + ": " + gai_strerror(rc));
  }
  // Replaced by each failed attempt, so the caller sees the last address's error, or this one if
  // the list was empty.
  base::Error last = MakeNetError("dial tcp " + addr + ": no address");
  for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    int fd =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last = MakeNetError(Errno("dial", addr, errno));
      continue;
    }
    // The stream owns fd from here, so every later continue or return closes it.
    std::unique_ptr<Stream> s(new Stream(fd, addr));
    SetSocketOptions(fd);
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        last = MakeNetError(Errno("dial", addr, errno));
        continue;
      }
      // All addresses share the one deadline; a slow first address leaves less time for the next.
      if (base::Error err = s->Wait(POLLOUT, deadline, "dial")) {
        last = err;
        continue;
      }
      // Writability says only that the connection attempt has ended; SO_ERROR tells whether it
      // succeeded.
      int soerr = 0;
      socklen_t len = sizeof soerr;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
      if (soerr != 0) {
        last = MakeNetError(Errno("dial", addr, soerr));
        continue;
      }
    }
    ::freeaddrinfo(res);
    // A failed handshake ends the dial; the remaining addresses are tried only for connection
    // failures.
    if (tls != nullptr) {
      if (base::Error err = s->Handshake(*tls, host, deadline)) return err;
    }
    *out = std::move(s);
    return base::Error();
  }
  ::freeaddrinfo(res);
  return last;
}

// Must directly follow the failed OpenSSL call, as SSL_get_error also consults the thread's error
// queue and errno may be needed. No error means the socket is ready and the caller should repeat
// the same call.
base::Error Stream::SSLWait(int ret, Deadline deadline, const char* op) {
  int code = SSL_get_error(ssl_, ret);
  // The direction comes from OpenSSL, not from op: a write may have to read first, and a read may
  // have to write.
  if (code == SSL_ERROR_WANT_READ) return Wait(POLLIN, deadline, op);
  if (code == SSL_ERROR_WANT_WRITE) return Wait(POLLOUT, deadline, op);
  if (code == SSL_ERROR_ZERO_RETURN)
    return MakeNetError(std::string(op) + " tcp " + addr_ + ": EOF");
  // With an empty error queue the cause is in errno; if that is still 0, the peer closed without a
  // TLS goodbye.
  if (code == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
    return MakeNetError(errno != 0 ? Errno(op, addr_, errno)
                                   : std::string(op) + " tcp " + addr_ + ": EOF");
  }
  return MakeNetError(std::string(op) + " tcp " + addr_ + ": tls: " + OpenSSLErrorText());
}

base::Error Stream::Handshake(const TLSContext& tls, const std::string& host, Deadline deadline) {
  // Entries left by earlier calls on this thread would make SSL_get_error misjudge the result.
  ERR_clear_error();
  ssl_ = SSL_new(tls.Native());
  if (ssl_ == nullptr) return MakeNetError("tls: " + OpenSSLErrorText());
  SSL_set_fd(ssl_, fd_);
  const std::string name = tls.ServerName().empty() ? host : tls.ServerName();
  const bool ip = IsIPLiteral(name);
  // SNI carries host names only, never IP addresses.
  if (!ip && !name.empty()) SSL_set_tlsext_host_name(ssl_, name.c_str());
  if (!tls.InsecureSkipVerify()) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
    // An address is matched against the certificate's IP entries, a name against its DNS names, so
    // each needs its own call.
    if (ip) {
      X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str());
    } else {
      X509_VERIFY_PARAM_set1_host(param, name.c_str(), 0);
    }
  }
  for (;;) {
    errno = 0;
    int ret = SSL_connect(ssl_);
    if (ret == 1) return base::Error();
    if (SSL_get_verify_result(ssl_) != X509_V_OK) {
      return MakeNetError("tls: failed to verify certificate of " + addr_ + ": " +
                          X509_verify_cert_error_string(SSL_get_verify_result(ssl_)));
    }
    if (base::Error err = SSLWait(ret, deadline, "tls handshake")) return err;
  }
}

// Returns success only when every byte was accepted. After an error part of the data may already
// have been sent, so the command cannot simply be repeated on this stream.
base::Error Stream::WriteAll(std::string_view data, Deadline deadline) {
  while (!data.empty()) {
    if (ssl_ != nullptr) {
      ERR_clear_error();
      errno = 0;
      size_t written = 0;
      int ret = SSL_write_ex(ssl_, data.data(), data.size(), &written);
      if (ret == 1) {
        data.remove_prefix(written);
        continue;
      }
      // data is unchanged here, as OpenSSL requires a blocked write to be repeated with the same
      // buffer and length.
      if (base::Error err = SSLWait(ret, deadline, "write")) return err;
      continue;
    }
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and by
    // default end the process.
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return MakeNetError(Errno("write", addr_, errno));
    if (base::Error err = Wait(POLLOUT, deadline, "write")) return err;
  }
  return base::Error();
}

// Returns after the first successful read of up to 16384 bytes, which may hold part of a reply or
// several; callers loop until they have enough.
base::Error Stream::ReadSome(std::string* buf, Deadline deadline) {
  char chunk[16384];
  for (;;) {
    if (ssl_ != nullptr) {
      ERR_clear_error();
      errno = 0;
      size_t got = 0;
      // Reading comes before waiting because OpenSSL may already hold decrypted bytes, for which
      // the socket would never become readable.
      int ret = SSL_read_ex(ssl_, chunk, sizeof chunk, &got);
      if (ret == 1) {
        buf->append(chunk, got);
        return base::Error();
      }
      if (base::Error err = SSLWait(ret, deadline, "read")) return err;
      continue;
    }
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) {
      buf->append(chunk, static_cast<size_t>(n));
      return base::Error();
    }
    // Zero means an orderly close by the peer, since the chunk size is not zero.
    if (n == 0) return MakeNetError("read tcp " + addr_ + ": EOF");
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return MakeNetError(Errno("read", addr_, errno));
    if (base::Error err = Wait(POLLIN, deadline, "read")) return err;
  }
}

}  // namespace norq::redis
