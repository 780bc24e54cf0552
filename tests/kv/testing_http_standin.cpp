/*
 * Serves HTTP or HTTPS on a loopback port for tests, and makes the short-lived certificates that
 * HTTPS needs. One thread accepts connections and starts a worker for each; the worker reads a
 * single request, records it, asks the handler for the response, sends it and closes the
 * connection. The mutex guards the recorded requests and the list of workers, which these threads
 * share with the test. TestCA has the openssl program write a CA and a server certificate into a
 * temporary directory that goes away with the object.
 */
#include "testing_http_standin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "base/ascii.h"

namespace norq::kv::testing {

namespace {

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

HttpStandIn::HttpStandIn(StandInHandler handler, std::string cert_file, std::string key_file)
    : handler_(std::move(handler)) {
  // A client that gives up mid-answer must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  // An empty cert_file selects plain HTTP. Loading comes before the socket is opened, so a bad
  // certificate throws with only the context to free.
  if (!cert_file.empty()) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
      SSL_CTX_free(ctx);
      throw std::runtime_error("stand-in: cannot load the server certificate");
    }
    ssl_ctx_ = ctx;
  }
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // addr was zeroed, so this binds port 0 and the kernel picks a free port; getsockname below
  // reads back which one.
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      listen(listen_fd_, 64) != 0) {
    throw std::runtime_error("stand-in: cannot listen on loopback");
  }
  socklen_t len = sizeof(addr);
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because Accept and its workers use the listening socket and the TLS context set
  // up above.
  acceptor_ = std::thread([this] { Accept(); });
}

HttpStandIn::~HttpStandIn() {
  // The order matters. The flag is set before shutdown wakes the blocked accept4, so Accept sees
  // it and returns, and the descriptor is closed only after that thread has ended. From then on no
  // worker can be added.
  stopping_ = true;
  shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  close(listen_fd_);
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The threads are moved out and joined without the lock, because a worker still needs mu_ to
    // record its request; joining while holding it would deadlock.
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
  if (ssl_ctx_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

std::string HttpStandIn::URL() const {
  return std::string(ssl_ctx_ != nullptr ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<StandInRequest> HttpStandIn::Requests() {
  std::lock_guard<std::mutex> lock(mu_);
  // Returns a copy made under the lock, so the caller can go through it while workers add more.
  return requests_;
}

void HttpStandIn::Accept() {
  while (!stopping_) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard<std::mutex> lock(mu_);
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

void HttpStandIn::Serve(int fd) {
  SSL* ssl = nullptr;
  if (ssl_ctx_ != nullptr) {
    ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
    SSL_set_fd(ssl, fd);
    // A client that rejects the certificate ends here, and its connection leaves no entry in
    // requests_.
    if (SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      close(fd);
      return;
    }
  }
  auto recv_some = [&](char* buf, int n) -> int {
    return ssl != nullptr ? SSL_read(ssl, buf, n) : static_cast<int>(read(fd, buf, n));
  };
  auto send_all = [&](const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
      int n = ssl != nullptr ? SSL_write(ssl, data.data() + off, static_cast<int>(data.size() - off))
                             : static_cast<int>(write(fd, data.data() + off, data.size() - off));
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  };

  std::string in;
  char buf[4096];
  size_t header_end;
  while ((header_end = in.find("\r\n\r\n")) == std::string::npos) {
    int n = recv_some(buf, sizeof(buf));
    // If the client closes before the blank line, header_end stays npos, so nothing is recorded or
    // answered.
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  if (header_end != std::string::npos) {
    StandInRequest req;
    std::string head = in.substr(0, header_end);
    size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    size_t sp1 = request_line.find(' ');
    size_t sp2 = request_line.find(' ', sp1 + 1);
    req.method = request_line.substr(0, sp1);
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 10 - 3 - 1 = 6
    // characters "/a?b=1", split into path "/a" and query "b=1".
    std::string target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t q = target.find('?');
    req.path = target.substr(0, q);
    if (q != std::string::npos) req.query = target.substr(q + 1);
    size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      size_t end = head.find("\r\n", pos);
      if (end == std::string::npos) end = head.size();
      std::string line = head.substr(pos, end - pos);
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        // Names are stored in lower case, so lookups must use lower case, as "content-length" does
        // below.
        req.headers[base::ToLowerASCII(line.substr(0, colon))] = value;
      }
      pos = end + 2;
    }
    // atol gives 0 for text that is not a number, and then no more body is read. Bodies are
    // measured by this header alone.
    size_t length = static_cast<size_t>(std::atol(req.Header("content-length").c_str()));
    // The reads above take up to 4096 bytes at a time, so the start of the body may already be in
    // the buffer.
    req.body = in.substr(header_end + 4);
    while (req.body.size() < length) {
      int n = recv_some(buf, sizeof(buf));
      if (n <= 0) break;
      req.body.append(buf, static_cast<size_t>(n));
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Recorded before the handler runs, so a client that has its answer can count on finding the
      // request in Requests. The lock is released before the handler call; handlers of parallel
      // connections may therefore run at the same time.
      requests_.push_back(req);
    }
    StandInResponse resp = handler_(req);
    send_all("HTTP/1.1 " + std::to_string(resp.status) + " " + Reason(resp.status) +
             "\r\nContent-Type: " + resp.content_type +
             "\r\nContent-Length: " + std::to_string(resp.body.size()) +
             "\r\nConnection: close\r\n\r\n" + resp.body);
  }
  if (ssl != nullptr) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  close(fd);
}

TestCA::TestCA() {
  dir_ = (std::filesystem::temp_directory_path() / ("norq-kv-ca-" + std::to_string(getpid()))).string();
  // The directory is named by process id alone, so a process may have only one TestCA alive at a
  // time: a second would delete the first one's files. Removing it here also clears what an
  // earlier process with the same id left.
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
  ca_file_ = dir_ + "/ca.pem";
  cert_file_ = dir_ + "/server.pem";
  key_file_ = dir_ + "/server.key";
  std::string d = dir_;
  std::string script =
      "cd '" + d + "' && "
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem -days 1 "
      "-subj /CN=norq-test-ca 2>/dev/null && "
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr "
      "-subj /CN=localhost 2>/dev/null && "
      "printf 'subjectAltName=DNS:localhost,DNS:vault.test,IP:127.0.0.1\\n' > ext.cnf && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
      "-days 1 -extfile ext.cnf 2>/dev/null";
  ok_ = std::system(script.c_str()) == 0;
}

TestCA::~TestCA() { std::filesystem::remove_all(dir_); }

}  // namespace norq::kv::testing
