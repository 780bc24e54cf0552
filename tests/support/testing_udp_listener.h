// Test support: a UDP socket on a free loopback port that collects the
// datagrams sent to it.
//
// Thread-safety: one test thread uses a listener.
#pragma once

#include <string>
#include <vector>

namespace norq::analytics::ulvos::testing {

class UDPListener {
 public:
  UDPListener();
  ~UDPListener();
  UDPListener(const UDPListener&) = delete;
  UDPListener& operator=(const UDPListener&) = delete;

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  int Port() const { return port_; }
  // Datagrams that arrive within wait_ms of each other (the first within
  // wait_ms of the call).
  std::vector<std::string> Receive(int wait_ms = 300);

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace norq::analytics::ulvos::testing
