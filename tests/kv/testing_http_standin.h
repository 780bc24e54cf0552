// A loopback HTTP/1.1 server for tests: one thread per connection, one
// request per connection, answers made by a handler. With a certificate and
// key it speaks HTTPS only.
//
// Thread-safety: the handler runs on the connection threads and must guard
// what it shares; Requests() may be called from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norq::kv::testing {

struct StandInRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // after "?", empty when none
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string Header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? "" : it->second;
  }
};

struct StandInResponse {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

using StandInHandler = std::function<StandInResponse(const StandInRequest&)>;

class HttpStandIn {
 public:
  // Plain HTTP when cert_file is empty.
  explicit HttpStandIn(StandInHandler handler, std::string cert_file = "",
                       std::string key_file = "");
  ~HttpStandIn();
  HttpStandIn(const HttpStandIn&) = delete;
  HttpStandIn& operator=(const HttpStandIn&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
  std::string URL() const;
  std::vector<StandInRequest> Requests();

 private:
  void Accept();
  void Serve(int fd);

  StandInHandler handler_;
  void* ssl_ctx_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> workers_;
  std::vector<StandInRequest> requests_;
};

// A certificate authority and a server certificate for "localhost" and
// 127.0.0.1, made with the openssl tool in a temporary directory that lives
// as long as this object.
class TestCA {
 public:
  TestCA();
  ~TestCA();
  const std::string& CAFile() const { return ca_file_; }
  const std::string& CertFile() const { return cert_file_; }
  const std::string& KeyFile() const { return key_file_; }
  bool ok() const { return ok_; }

 private:
  std::string dir_, ca_file_, cert_file_, key_file_;
  bool ok_ = false;
};

}  // namespace norq::kv::testing
