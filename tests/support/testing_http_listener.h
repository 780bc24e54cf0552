// Test support: a plain HTTP/1.1 server on a free loopback port that
// records each request (method, target, headers, body) and answers with
// the status and body set by the test (200 and none by default), closing
// every connection (or, with SetKeepAlive, keeping it open for the next
// request; the one thread then serves that connection until the client
// closes it). A test that must decide each answer from the request
// (a stand-in of a service) sets a handler instead. Made with TLS files it
// serves HTTPS instead, and with a client CA it asks for a client
// certificate and refuses a connection without one that the CA signed.
//
// Thread-safety: requests are served on the listener's own thread; the
// setters and Requests() take the lock. The handler runs on that thread
// outside the lock, so it may take locks of its own and call Requests().
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norq::analytics::ulvos::testing {

struct HTTPRequest {
  std::string method, target, headers, body;  // headers as received
};

// What a handler answers to one request.
struct HTTPAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::string headers;  // extra header lines, each ending in "\r\n"
};

struct TLSFiles {
  std::string cert_file, key_file;
  std::string client_ca_file;  // empty: no client certificate asked for
};

class HTTPListener {
 public:
  HTTPListener();
  explicit HTTPListener(const TLSFiles& tls);
  ~HTTPListener();
  HTTPListener(const HTTPListener&) = delete;
  HTTPListener& operator=(const HTTPListener&) = delete;

  std::string URL() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
  }
  // Connections whose TLS handshake failed.
  int FailedHandshakes() const { return failed_handshakes_.load(); }
  // Connections accepted.
  int Connections() const { return connections_.load(); }
  void SetKeepAlive(bool on);
  void SetStatus(int status, std::string body = "");
  // The answer to requests whose method and target begin with prefix
  // ("GET /ready"); the route added last wins, any route over the default.
  void Route(std::string prefix, int status, std::string body);
  std::vector<HTTPRequest> Requests() const;
  // Header lines (each ending in "\r\n") added to every answer.
  void SetHeaders(std::string lines);
  // Once set, the handler answers every request (still recorded), in place
  // of the routes and the status; the SetHeaders lines are added to its
  // answers too.
  void Handle(std::function<HTTPAnswer(const HTTPRequest&)> handler);

 private:
  void Start();
  void Serve();
  void EndConnection(int c);

  std::shared_ptr<void> tls_;  // the SSL_CTX of an HTTPS listener
  std::atomic<int> failed_handshakes_{0};
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  int fd_ = -1;
  int port_ = 0;
  mutable std::mutex mu_;
  int status_ = 200;
  std::string body_;
  std::string headers_;
  bool keep_alive_ = false;
  std::vector<std::pair<std::string, std::pair<int, std::string>>> routes_;
  std::vector<HTTPRequest> requests_;
  std::function<HTTPAnswer(const HTTPRequest&)> handler_;
  // The connection being served (-1 between connections), so that the
  // destructor can end a read or handshake that a silent client would
  // otherwise hold for ever; closed only under conn_mu_.
  std::mutex conn_mu_;
  int conn_ = -1;
  std::thread thread_;
};

}  // namespace norq::analytics::ulvos::testing
