// Test support: the loopback HTTP/1.1 server of the tests that talk HTTP.
// It listens on a free loopback port, serves each connection on a thread of
// its own, records every request (method, target, head, body) and answers
// with the status and body set by the test (200 and none by default), or
// by the route whose prefix the request matches, or, once a handler is
// set, by the handler, which sees every request and may also leave it
// without an answer (close or reset the connection, promise more body than
// it sends, or say nothing and keep the connection open). Each answer closes its connection unless
// SetKeepAlive keeps it open for the client's next requests. Made with TLS
// files it serves HTTPS only, and with a client CA it asks for a client
// certificate and refuses a connection without one that the CA signed.
//
// Thread-safety: the setters, Requests() and the counters may be called
// from any thread. The handler runs on the connection threads outside the
// server's locks, so it may take locks of its own, block, and call
// Requests(); it must guard what it shares. The destructor ends every
// connection, a silent or blocked one too, and waits for its thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace norq::httpclient::testing {

struct HTTPRequest {
  std::string method, target;
  std::string headers;  // the head as received, from the request line to the blank line
  std::string body;

  // The target without its query, and the query after "?" (empty when none).
  std::string Path() const { return target.substr(0, target.find('?')); }
  std::string Query() const;
  // The value of the first header of that name in any letter case, without
  // the blanks before it; empty when there is none.
  std::string Header(std::string_view name) const;
  // The request as it came on the wire.
  std::string Raw() const { return headers + "\r\n\r\n" + body; }
};

// What a handler answers to one request.
struct HTTPAnswer {
  int status = 200;
  std::string body{};
  std::string content_type = "application/json";
  std::string headers{};  // extra header lines, each ending in "\r\n"
  enum class Ending {
    kAnswer,    // the answer, as set above
    kCutShort,  // a head that announces 100 bytes more than the body, then the close
    kClose,     // no answer: the connection is closed
    kReset,     // no answer: the connection is reset
    kSilence,   // no answer: the connection stays open and the next request is read
  } ending = Ending::kAnswer;
};

struct TLSFiles {
  std::string cert_file, key_file;
  std::string client_ca_file;  // empty: no client certificate asked for
};

class HTTPServer {
 public:
  using Handler = std::function<HTTPAnswer(const HTTPRequest&)>;

  HTTPServer();
  // Serves nothing (Port() 0) when the certificate or key cannot be loaded.
  explicit HTTPServer(const TLSFiles& tls);
  ~HTTPServer();
  HTTPServer(const HTTPServer&) = delete;
  HTTPServer& operator=(const HTTPServer&) = delete;

  uint16_t Port() const { return port_; }
  // "127.0.0.1:<port>".
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
  std::string URL() const { return std::string(tls_ ? "https://" : "http://") + Address(); }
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
  void Handle(Handler handler);

 private:
  void Start();
  void Accept();
  void Serve(int c);
  // The answer to r by the handler or the routes, with the extra headers.
  HTTPAnswer AnswerTo(const HTTPRequest& r, bool* keep_alive);
  void EndConnection(int c);

  std::shared_ptr<void> tls_;  // the SSL_CTX of an HTTPS server
  std::atomic<int> failed_handshakes_{0};
  std::atomic<int> connections_{0};
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mu_;
  int status_ = 200;
  std::string body_;
  std::string headers_;
  bool keep_alive_ = false;
  std::vector<std::pair<std::string, std::pair<int, std::string>>> routes_;
  std::vector<HTTPRequest> requests_;
  Handler handler_;

  // The open connections and their threads; a connection is closed only
  // under conn_mu_, so that the destructor never shuts a reused descriptor.
  std::mutex conn_mu_;
  bool stopping_ = false;
  std::vector<int> open_;
  std::vector<std::thread> threads_;
};

}  // namespace norq::httpclient::testing
