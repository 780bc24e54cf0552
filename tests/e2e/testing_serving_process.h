// ServingProcess: the built vorl-norq started as a child process with a
// temporary configuration, its standard error captured to a file so that
// tests can wait for and inspect its log lines. The process never leaves
// its serve loop, so it is killed when the object goes. Beside it, the
// loopback helpers the tests share: free ports, configurations, raw
// connections.
//
// Thread-safety: one test thread owns each object; Log and WaitForLine may
// be called while the process runs. The free functions are safe anywhere.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace norq::e2e {

// A loopback port that was free a moment ago, below the kernel's range of
// ephemeral ports: one handed out by binding port 0 comes from that range,
// where any connection that any test makes meanwhile may take it as its
// own end before the server binds it.
uint16_t FreePort();

// "127.0.0.1:<port>".
std::string LoopbackAddr(uint16_t port);

// A socket connected to 127.0.0.1:port, redialling while nothing listens
// there yet (a connection to itself does not count); -1 when nothing does
// within 10 seconds. The caller closes it.
int DialLoopback(uint16_t port);

// Waits until something listens on the loopback port, without connecting
// (a probe connection would show in the server's statistics and logs);
// false when timeout passes first.
bool WaitListening(uint16_t port, std::chrono::milliseconds timeout);

// Waits up to 5 seconds for the peer to close sock; true when it closed
// without sending a byte first.
bool ClosedSilently(int sock);

// The configuration file text for a server on port, with server_options
// (a JSON object text) in place. The HTTP port is another free port, so
// that processes of parallel tests never meet.
std::string ServerConfig(uint16_t port, const std::string& server_options = "{}");

class ServingProcess {
 public:
  // Starts vorl-norq with config as its configuration file. env holds
  // NAME=value entries added to the environment; VORL_LOGLEVEL is taken
  // out of the inherited environment, so only env can set it.
  explicit ServingProcess(const std::string& config, const std::vector<std::string>& env = {});
  ~ServingProcess();
  ServingProcess(const ServingProcess&) = delete;
  ServingProcess& operator=(const ServingProcess&) = delete;

  // True while the process has not ended.
  bool Running() const;
  // Its process id, for reading /proc.
  pid_t Pid() const { return pid_; }

  // Everything written to standard error so far.
  std::string Log() const;

  // Waits until a line of standard error holds every one of parts, in
  // order; returns that line, or "" when timeout passes first.
  std::string WaitForLine(const std::vector<std::string>& parts,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  // The lines of standard error that hold every one of parts, in order.
  std::vector<std::string> LinesWith(const std::vector<std::string>& parts) const;

 private:
  std::string dir_;
  std::string log_path_;
  pid_t pid_ = -1;
};

}  // namespace norq::e2e
