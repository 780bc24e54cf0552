/*
 * An HTTP/1.1 server on loopback, with optional TLS, that records requests and gives configured
 * answers. One thread accepts connections and starts another for each, which reads a whole
 * request, asks AnswerTo for the answer and writes it or ends the connection as the answer
 * demands. mu_ guards the configured answers and the recorded requests; conn_mu_ guards the open
 * sockets, the connection threads and the stopping flag. The destructor wakes the blocked threads
 * by shutting their sockets down, then joins them.
 */
#include "httpclient/testing_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "base/ascii.h"

namespace norq::httpclient::testing {
namespace {

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// The request's byte count as its head announces it (0 without one). The
// name must start a line, not end another (X-Amz-Decoded-Content-Length).
size_t ContentLength(std::string_view head) {
  const std::string lower = base::ToLowerASCII(head);
  const size_t at = lower.find("\r\ncontent-length:");
  // The 17 skips the matched text: 2 for CR LF and 15 for "content-length:". strtoul passes over
  // the blanks before the number and stops at the line's end.
  return at == std::string::npos ? 0 : std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

}  // namespace

std::string HTTPRequest::Query() const {
  const size_t q = target.find('?');
  return q == std::string::npos ? "" : target.substr(q + 1);
}

std::string HTTPRequest::Header(std::string_view name) const {
  // The first CR LF ends the request line, so the search starts with the line after it. The stored
  // head lacks its closing blank line, so the last header has no CR LF and runs to the end of the
  // string.
  for (size_t at = headers.find("\r\n"); at != std::string::npos;) {
    const size_t start = at + 2;
    const size_t end = headers.find("\r\n", start);
    const std::string_view line =
        std::string_view(headers).substr(start, end == std::string::npos ? end : end - start);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && base::EqualFoldASCII(line.substr(0, colon), name)) {
      const std::string_view value = line.substr(colon + 1);
      // For a value that is empty or all blanks find_first_not_of gives npos; the min turns that
      // into the value's size, and the result is empty instead of substr throwing.
      return std::string(value.substr(std::min(value.size(), value.find_first_not_of(" \t"))));
    }
    at = end;
  }
  return "";
}

HTTPServer::HTTPServer() { Start(); }

HTTPServer::HTTPServer(const TLSFiles& tls) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  tls_ = std::shared_ptr<void>(ctx, [](void* c) { SSL_CTX_free(static_cast<SSL_CTX*>(c)); });
  if (SSL_CTX_use_certificate_chain_file(ctx, tls.cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, tls.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    return;
  }
  if (!tls.client_ca_file.empty()) {
    SSL_CTX_load_verify_locations(ctx, tls.client_ca_file.c_str(), nullptr);
    // With a client CA given, a client that presents no certificate fails the handshake too, not
    // just one with a bad certificate.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  Start();
}

void HTTPServer::Start() {
  // A client may hang up before its answer (a refused handshake, a
  // time-out); writing to its closed socket must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so the kernel picks a free one, which getsockname reads back below.
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd_, 64) != 0) return;
  socklen_t len = sizeof sa;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

HTTPServer::~HTTPServer() {
  {
    std::lock_guard lock(conn_mu_);
    stopping_ = true;
    // Wakes threads blocked in a read. The descriptors are left for each thread to close in
    // EndConnection.
    for (int c : open_) shutdown(c, SHUT_RDWR);
  }
  if (fd_ >= 0) {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
  }
  if (acceptor_.joinable()) acceptor_.join();
  // No thread is added once the acceptor has ended.
  for (std::thread& t : threads_) t.join();
}

void HTTPServer::SetStatus(int status, std::string body) {
  std::lock_guard lock(mu_);
  status_ = status;
  body_ = std::move(body);
}

void HTTPServer::Route(std::string prefix, int status, std::string body) {
  std::lock_guard lock(mu_);
  routes_.emplace_back(std::move(prefix), std::make_pair(status, std::move(body)));
}

void HTTPServer::SetHeaders(std::string lines) {
  std::lock_guard lock(mu_);
  headers_ = std::move(lines);
}

void HTTPServer::SetKeepAlive(bool on) {
  std::lock_guard lock(mu_);
  keep_alive_ = on;
}

void HTTPServer::Handle(Handler handler) {
  std::lock_guard lock(mu_);
  handler_ = std::move(handler);
}

std::vector<HTTPRequest> HTTPServer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void HTTPServer::Accept() {
  for (;;) {
    const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    std::lock_guard lock(conn_mu_);
    // A connection accepted during destruction is either in open_ before the destructor shuts
    // those down, or sees the flag here and is closed.
    if (stopping_) {
      close(c);
      return;
    }
    ++connections_;
    open_.push_back(c);
    threads_.emplace_back([this, c] { Serve(c); });
  }
}

HTTPAnswer HTTPServer::AnswerTo(const HTTPRequest& r, bool* keep_alive) {
  HTTPAnswer a;
  std::string headers;
  Handler handler;
  {
    std::lock_guard lock(mu_);
    requests_.push_back(r);
    *keep_alive = keep_alive_;
    headers = headers_;
    handler = handler_;
    a.status = status_;
    a.body = body_;
    const std::string key = r.method + " " + r.target;
    // Searched from the newest, so a later route overrides an earlier one. The prefix covers
    // method and target: "GET /a" also matches "GET /a/b?c=1".
    for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
      if (key.rfind(it->first, 0) == 0) {
        a.status = it->second.first;
        a.body = it->second.second;
        break;
      }
    }
  }
  // Runs without mu_, so a handler may call the server's own methods, and the request is already
  // recorded by then. Its answer replaces the route's entirely, but the lines from SetHeaders are
  // still added.
  if (handler) a = handler(r);
  a.headers += headers;
  return a;
}

void HTTPServer::Serve(int c) {
  std::unique_ptr<SSL, void (*)(SSL*)> ssl(nullptr, SSL_free);
  if (tls_) {
    ssl.reset(SSL_new(static_cast<SSL_CTX*>(tls_.get())));
    SSL_set_fd(ssl.get(), c);
    if (SSL_accept(ssl.get()) != 1) {
      ++failed_handshakes_;
      EndConnection(c);
      return;
    }
  }
  const auto read_some = [&](char* b, size_t n) -> ssize_t {
    return ssl ? SSL_read(ssl.get(), b, static_cast<int>(n)) : ::recv(c, b, n, 0);
  };
  const auto write_all = [&](const std::string& out) {
    for (size_t off = 0; off < out.size();) {
      const ssize_t n =
          ssl ? SSL_write(ssl.get(), out.data() + off, static_cast<int>(out.size() - off))
              : ::send(c, out.data() + off, out.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  };
  // Outlives a single request: bytes read past the end of one are kept as the start of the next.
  std::string data;
  char buf[8192];
  bool reset = false;
  for (bool more = true; more;) {
    size_t header_end = std::string::npos, need = 0;
    for (;;) {
      if (header_end == std::string::npos &&
          (header_end = data.find("\r\n\r\n")) != std::string::npos) {
        need = ContentLength(std::string_view(data).substr(0, header_end));
      }
      // The 4 is the blank line's CR LF CR LF. A head of 40 bytes announcing 5 of body is complete
      // at 49.
      if (header_end != std::string::npos && data.size() >= header_end + 4 + need) break;
      const ssize_t n = read_some(buf, sizeof buf);
      if (n <= 0) break;
      data.append(buf, static_cast<size_t>(n));
    }
    // The peer left or the read failed before a whole request arrived, so nothing is recorded or
    // answered.
    if (header_end == std::string::npos || data.size() < header_end + 4 + need) break;
    HTTPRequest r;
    const std::string line = data.substr(0, data.find("\r\n"));
    r.method = line.substr(0, line.find(' '));
    // For "GET /x HTTP/1.1" the spaces are at 3 and 6, so 6 - 3 - 1 = 2 characters from 4 give
    // "/x".
    r.target = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
    r.headers = data.substr(0, header_end);
    r.body = data.substr(header_end + 4, need);
    data.erase(0, header_end + 4 + need);
    bool keep_alive = false;
    const HTTPAnswer a = AnswerTo(r, &keep_alive);
    using Ending = HTTPAnswer::Ending;
    // Goes back to reading with the connection open, so the client waits until it gives up or the
    // server is destroyed.
    if (a.ending == Ending::kSilence) continue;
    if (a.ending == Ending::kClose) break;
    if (a.ending == Ending::kReset) {
      reset = true;
      break;
    }
    const bool cut = a.ending == Ending::kCutShort;
    // A cut answer with the body "part" announces 104 bytes, sends 4 and closes, whatever the
    // keep-alive setting.
    const size_t announced = a.body.size() + (cut ? 100 : 0);
    write_all("HTTP/1.1 " + std::to_string(a.status) + " " + ReasonPhrase(a.status) +
              "\r\nContent-Type: " + a.content_type +
              "\r\nContent-Length: " + std::to_string(announced) + "\r\n" + a.headers +
              (keep_alive && !cut ? "" : "Connection: close\r\n") + "\r\n" + a.body);
    more = keep_alive && !cut;
  }
  if (reset) {
    // Lingering for zero seconds makes the close send a reset instead of an orderly end.
    linger l{1, 0};
    setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  } else if (ssl) {
    SSL_shutdown(ssl.get());
  }
  EndConnection(c);
}

void HTTPServer::EndConnection(int c) {
  std::lock_guard lock(conn_mu_);
  // Removed before closing, under the lock, because the kernel may reuse the number at once and
  // the destructor must not shut down a stranger's socket.
  std::erase(open_, c);
  close(c);
}

}  // namespace norq::httpclient::testing
