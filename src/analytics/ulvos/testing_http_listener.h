// Test support: a plain HTTP/1.1 server on a free loopback port that
// records each request (method, target, headers, body) and answers with
// the status and body set by the test (200 and none by default), closing
// every connection.
//
// Thread-safety: requests are served on the listener's own thread;
// Requests() and SetStatus() take the lock.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norq::analytics::ulvos::testing {

struct HTTPRequest {
  std::string method, target, headers, body;  // headers as received
};

class HTTPListener {
 public:
  HTTPListener();
  ~HTTPListener();
  HTTPListener(const HTTPListener&) = delete;
  HTTPListener& operator=(const HTTPListener&) = delete;

  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void SetStatus(int status, std::string body = "");
  // The answer to requests whose method and target begin with prefix
  // ("GET /ready"); the route added last wins, any route over the default.
  void Route(std::string prefix, int status, std::string body);
  std::vector<HTTPRequest> Requests() const;

 private:
  void Serve();

  int fd_ = -1;
  int port_ = 0;
  mutable std::mutex mu_;
  int status_ = 200;
  std::string body_;
  std::vector<std::pair<std::string, std::pair<int, std::string>>> routes_;
  std::vector<HTTPRequest> requests_;
  std::thread thread_;
};

}  // namespace norq::analytics::ulvos::testing
