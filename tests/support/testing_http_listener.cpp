/*
 * Runs a small HTTP/1.1 server on a loopback port, with or without TLS, that records requests and
 * gives prepared answers. One thread accepts and serves connections one after another, so a client
 * waits while an earlier connection is still open. The prepared answers and recorded requests are
 * shared with the test under mu_, while conn_mu_ guards the current socket so that the destructor
 * can interrupt it. An answer comes from the handler if one is set, else from a matching route,
 * else from the default status and body.
 */
#include "testing_http_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "base/ascii.h"

namespace norq::analytics::ulvos::testing {

HTTPListener::HTTPListener() { Start(); }

HTTPListener::HTTPListener(const TLSFiles& tls) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  tls_ = std::shared_ptr<void>(ctx, [](void* c) { SSL_CTX_free(static_cast<SSL_CTX*>(c)); });
  if (SSL_CTX_use_certificate_chain_file(ctx, tls.cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, tls.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    // Without a usable certificate and key the server does not start: no socket is opened and no
    // thread runs.
    return;
  }
  if (!tls.client_ca_file.empty()) {
    SSL_CTX_load_verify_locations(ctx, tls.client_ca_file.c_str(), nullptr);
    // With a client CA given, a client that shows no certificate, or one that does not verify
    // against that CA, fails the handshake and is counted in failed_handshakes_.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  Start();
}

void HTTPListener::Start() {
  // A client may hang up before its answer (a refused handshake, a
  // time-out); writing to its closed socket must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd_, 16) != 0) return;
  socklen_t len = sizeof sa;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  // Port 0 was bound, so the port comes from the socket itself. It is set before the serving
  // thread starts.
  port_ = ntohs(sa.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

HTTPListener::~HTTPListener() {
  {
    // The lock keeps EndConnection from closing conn_ between the check and the shutdown, when its
    // number might already belong to another file. The shutdown makes a read that is waiting on
    // the connection return.
    std::lock_guard lock(conn_mu_);
    stopping_ = true;
    if (conn_ >= 0) shutdown(conn_, SHUT_RDWR);
  }
  // On Linux, shutting down a listening socket wakes a thread blocked in accept, which lets Serve
  // return and the join finish.
  shutdown(fd_, SHUT_RDWR);
  close(fd_);
  if (thread_.joinable()) thread_.join();
}

void HTTPListener::SetStatus(int status, std::string body) {
  std::lock_guard lock(mu_);
  status_ = status;
  body_ = std::move(body);
}

void HTTPListener::Route(std::string prefix, int status, std::string body) {
  std::lock_guard lock(mu_);
  // Routes are kept in the order added and searched from the back, so a later one overrides an
  // earlier one that also matches. The prefix covers method and target, as in "POST /v1".
  routes_.emplace_back(std::move(prefix), std::make_pair(status, std::move(body)));
}

void HTTPListener::SetHeaders(std::string lines) {
  std::lock_guard lock(mu_);
  headers_ = std::move(lines);
}

void HTTPListener::SetKeepAlive(bool on) {
  std::lock_guard lock(mu_);
  keep_alive_ = on;
}

void HTTPListener::Handle(std::function<HTTPAnswer(const HTTPRequest&)> handler) {
  std::lock_guard lock(mu_);
  handler_ = std::move(handler);
}

std::vector<HTTPRequest> HTTPListener::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void HTTPListener::Serve() {
  for (;;) {
    int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    {
      std::lock_guard lock(conn_mu_);
      // A connection accepted just after the destructor looked at conn_ would not be shut down by
      // it, so it is dropped here.
      if (stopping_) {
        close(c);
        return;
      }
      conn_ = c;
    }
    ++connections_;
    // Freed at the end of each turn. SSL_set_fd does not hand over ownership of the socket, so
    // EndConnection still has to close it.
    std::unique_ptr<SSL, void (*)(SSL*)> ssl(nullptr, SSL_free);
    if (tls_) {
      ssl.reset(SSL_new(static_cast<SSL_CTX*>(tls_.get())));
      SSL_set_fd(ssl.get(), c);
      if (SSL_accept(ssl.get()) != 1) {
        ++failed_handshakes_;
        EndConnection(c);
        continue;
      }
    }
    bool keep_alive;
    {
      std::lock_guard lock(mu_);
      // Read once per connection: a later SetKeepAlive affects the next connection, not this one.
      keep_alive = keep_alive_;
    }
    if (keep_alive) {
      // Short reads, so that an idle connection does not keep the
      // listener from stopping.
      timeval tv{0, 100000};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    // One read; false once the connection is over (or the listener stops).
    const auto read = [&](char* b, size_t n, ssize_t* got) -> bool {
      for (;;) {
        // SSL_read can fail without setting errno, and a stale EAGAIN would then pass for a
        // time-out and be retried.
        errno = 0;
        *got = ssl ? SSL_read(ssl.get(), b, static_cast<int>(n)) : ::read(c, b, n);
        if (*got > 0) return true;
        const bool again = errno == EAGAIN || errno == EWOULDBLOCK;
        // Only a time-out on a kept-alive connection is tried again, every 100 ms, until data
        // comes or the listener stops.
        if (!keep_alive || !again || stopping_) return false;
      }
    };
    const auto write = [&ssl, c](const char* b, size_t n) -> ssize_t {
      return ssl ? SSL_write(ssl.get(), b, static_cast<int>(n)) : ::write(c, b, n);
    };
    std::string data;
    char buf[8192];
    for (bool more = true; more;) {
      size_t header_end = std::string::npos, need = 0;
      for (;;) {
        if (header_end == std::string::npos &&
            (header_end = data.find("\r\n\r\n")) != std::string::npos) {
          const std::string lower =
              base::ToLowerASCII(std::string_view(data).substr(0, header_end));
          // The header's name at the start of a line, not inside another
          // name (X-Amz-Decoded-Content-Length).
          size_t cl = lower.find("\r\ncontent-length:");
          // 17 is the length of the searched text, CR and LF included, so parsing starts right
          // after the colon and strtoul skips the space. A request without the header has no body.
          need = cl == std::string::npos ? 0 : std::strtoul(lower.c_str() + cl + 17, nullptr, 10);
        }
        // The 4 is the blank line's CRLF pair: a header ending at 40 with a 5-byte body is
        // complete at 49 bytes.
        if (header_end != std::string::npos && data.size() >= header_end + 4 + need) break;
        ssize_t n = 0;
        if (!read(buf, sizeof buf, &n)) break;
        data.append(buf, static_cast<size_t>(n));
      }
      // A request cut short is neither recorded nor answered.
      if (header_end == std::string::npos || data.size() < header_end + 4 + need) break;
      HTTPRequest r;
      const std::string line = data.substr(0, data.find("\r\n"));
      r.method = line.substr(0, line.find(' '));
      // The target lies between the first and the last space: in "GET /a?b HTTP/1.1" these are at
      // 3 and 8, which gives the 4 characters "/a?b".
      r.target = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
      r.headers = data.substr(0, header_end);
      r.body = data.substr(header_end + 4, need);
      // Bytes past this request stay in data and begin the next one on a kept-alive connection.
      data.erase(0, header_end + 4 + need);
      HTTPAnswer a;
      std::string headers;
      std::function<HTTPAnswer(const HTTPRequest&)> handler;
      {
        std::lock_guard lock(mu_);
        headers = headers_;
        // Recorded before the answer is written, so a client that has its answer finds the request
        // in Requests.
        requests_.push_back(r);
        handler = handler_;
        a.status = status_;
        a.body = body_;
        const std::string key = r.method + " " + r.target;
        for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
          if (key.rfind(it->first, 0) == 0) {
            a.status = it->second.first;
            a.body = it->second.second;
            break;
          }
        }
      }
      // Called without mu_, so a handler may itself call Requests or SetStatus. Its answer
      // replaces the whole prepared one.
      if (handler) a = handler(r);
      // Both header texts are pasted in as they are, so each of their lines must end in CRLF. The
      // client finds the body's end by Content-Length, which is taken from the actual body.
      const std::string resp =
          "HTTP/1.1 " + std::to_string(a.status) + " X\r\nContent-Type: " + a.content_type +
          "\r\nContent-Length: " + std::to_string(a.body.size()) + "\r\n" + a.headers + headers +
          (keep_alive ? "" : "Connection: close\r\n") + "\r\n" + a.body;
      (void)!write(resp.data(), resp.size());
      more = keep_alive;
    }
    if (ssl) SSL_shutdown(ssl.get());
    EndConnection(c);
  }
}

void HTTPListener::EndConnection(int c) {
  std::lock_guard lock(conn_mu_);
  // Cleared under the same lock as the close, so the destructor cannot shut down a number that has
  // been closed.
  conn_ = -1;
  close(c);
}

}  // namespace norq::analytics::ulvos::testing
