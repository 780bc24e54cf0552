/*
 * Runs the server binary as a child process for a test and supplies the loopback networking around
 * it. A test usually takes a port from FreePort, builds the text with ServerConfig and hands it to
 * ServingProcess, which writes it to a temporary directory and starts the binary there with its
 * output going to a log file. DialLoopback, WaitListening and WaitForLine then poll every 20
 * milliseconds until the server is ready or a deadline passes. The destructor ends the child and
 * removes the directory, log included.
 */
#include "testing_serving_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace norq::e2e {
namespace {

constexpr char kLogLevelVariable[] = "VORL_LOGLEVEL";
constexpr std::chrono::milliseconds kPollInterval{20};
constexpr std::chrono::seconds kDialWait{10};
// Long enough for a slow machine, short enough that a connection left open
// fails the test quickly.
constexpr std::chrono::milliseconds kCloseWait{5000};

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return addr;
}

// Each search starts after the end of the previous match, so parts may not overlap: {"ab", "b"} is
// not found in "ab" but is found in "abb". An empty list matches every line.
bool HoldsInOrder(const std::string& line, const std::vector<std::string>& parts) {
  std::size_t at = 0;
  for (const std::string& part : parts) {
    at = line.find(part, at);
    if (at == std::string::npos) return false;
    at += part.size();
  }
  return true;
}

}  // namespace

uint16_t FreePort() {
  // Ports from 10000 up to the ephemeral range (32768 unless the machine
  // says otherwise), tried from a place of this process's own.
  int ephemeral = 32768;
  // When the file cannot be opened, the extraction leaves the default of 32768 in place.
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeral;
  constexpr int kLowest = 10000;
  // The multiplier spreads processes with neighbouring ids over the range. With id 3 and a span of
  // 22768, the start is 23757 % 22768 = 989, so port 10989 is tried first. The counter is shared
  // by all calls, so a second call moves on to the next candidate although the first port is not
  // bound yet.
  static std::atomic<unsigned> next{static_cast<unsigned>(::getpid()) * 7919u};
  const int span = ephemeral - kLowest;
  for (int tries = 0; span > 0 && tries < 1000; ++tries) {
    const auto port = static_cast<uint16_t>(kLowest + next.fetch_add(1) % span);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = Loopback(port);
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (free) return port;
  }
  // Falls back to a port chosen by the kernel when there is no room below the ephemeral range or
  // 1000 candidates were all taken.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = Loopback(0);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

std::string LoopbackAddr(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

namespace {

// Whether fd is connected to itself: redialling a port of the ephemeral
// range that nothing listens on can be given that very port as the local
// one, and TCP then opens a connection to itself.
bool ConnectedToItself(int fd) {
  sockaddr_in local{}, peer{};
  socklen_t local_len = sizeof local, peer_len = sizeof peer;
  return getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) == 0 &&
         getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0 &&
         local.sin_port == peer.sin_port && local.sin_addr.s_addr == peer.sin_addr.s_addr;
}

}  // namespace

int DialLoopback(uint16_t port) {
  const auto deadline = std::chrono::steady_clock::now() + kDialWait;
  for (;;) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = Loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        !ConnectedToItself(fd)) {
      return fd;
    }
    // A socket is not reused after a failed or self-made connection; each turn opens a new one.
    close(fd);
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(kPollInterval);
  }
}

namespace {

// Whether /proc's table of TCP sockets (path) holds one listening on port.
bool ListedAsListening(const char* path, uint16_t port) {
  std::ifstream table(path);
  std::string line;
  // The first line of the table holds the column headings.
  std::getline(table, line);
  char want[6];
  // The table writes ports as four upper-case hex digits, so 10989 is looked up as "2AED". State
  // "0A" below is the kernel's code for a listening socket.
  std::snprintf(want, sizeof want, "%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const auto colon = local.rfind(':');
    if (state == "0A" && colon != std::string::npos && local.substr(colon + 1) == want) return true;
  }
  return false;
}

}  // namespace

bool WaitListening(uint16_t port, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (ListedAsListening("/proc/net/tcp", port) || ListedAsListening("/proc/net/tcp6", port))
      return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool ClosedSilently(int sock) {
  pollfd p{sock, POLLIN, 0};
  // poll also wakes when the peer closes. recv then returns 0 for an orderly close, 1 if a byte
  // came first and -1 for a reset, and only the first counts as closed silently.
  if (poll(&p, 1, static_cast<int>(kCloseWait.count())) != 1) return false;
  char byte = 0;
  return recv(sock, &byte, 1, 0) == 0;
}

std::string ServerConfig(uint16_t port, const std::string& server_options) {
  std::ostringstream out;
  out << "{\"listen_port\": " << port << ", \"http_port\": " << FreePort()
      << ", \"server_options\": " << server_options;
  // Start-up connects Redis and the master store before it serves; the
  // test Redis and the in-memory store let it serve without a database.
  if (const char* redis = std::getenv("NORQ_TEST_REDIS_ADDR"); redis && *redis) {
    out << ", \"storage\": {\"type\": \"redis\", \"addrs\": [\"" << redis << "\"]}";
  }
  // This section has to stay last and keep its exact spelling: ServedControlPlaneTest::Serve cuts
  // the text at it and appends its own settings and section.
  out << ", \"analytics\": {\"type\": \"dummy\"}}";
  return out.str();
}

ServingProcess::ServingProcess(const std::string& config, const std::vector<std::string>& env) {
  char dir_template[] = "/tmp/vorl-norq-e2e-XXXXXX";
  dir_ = mkdtemp(dir_template);
  const std::string conf = dir_ + "/vorl_kesp.conf";
  log_path_ = dir_ + "/stderr.log";
  std::ofstream(conf) << config;

  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) {
    // The check for '=' keeps variables whose names merely begin with this one.
    if (std::strncmp(*e, kLogLevelVariable, std::strlen(kLogLevelVariable)) != 0 ||
        (*e)[std::strlen(kLogLevelVariable)] != '=')
      entries.emplace_back(*e);
  }
  entries.insert(entries.end(), env.begin(), env.end());
  std::vector<char*> envp;
  // envp points into the strings of entries, so entries must be complete before this loop and must
  // not change until the child has called execle.
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // The descriptor itself closes on exec, while the copies that dup2 makes on the standard streams
  // stay open in the server.
  const int log_fd = open(log_path_.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(log_fd, STDERR_FILENO);
    dup2(log_fd, STDOUT_FILENO);
    // The process runs in the temporary directory, so that nothing it
    // writes lands in the tree.
    if (chdir(dir_.c_str()) != 0) _exit(126);
    execle(NORQ_VORL_NORQ_BIN, NORQ_VORL_NORQ_BIN, "-c", conf.c_str(), nullptr, envp.data());
    _exit(127);
  }
  close(log_fd);
}

ServingProcess::~ServingProcess() {
  if (pid_ > 0) {
    // SIGKILL cannot be handled, so the wait is short. Waiting before remove_all means that the
    // child no longer writes into the directory while it is deleted.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::filesystem::remove_all(dir_);
}

// With WNOHANG, waitpid gives 0 only while the child is still running. The first call after its
// end reaps it, and later calls get -1, which reads as not running too.
bool ServingProcess::Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

std::string ServingProcess::Log() const {
  std::ifstream in(log_path_);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<std::string> ServingProcess::LinesWith(const std::vector<std::string>& parts) const {
  std::vector<std::string> found;
  std::istringstream in(Log());
  for (std::string line; std::getline(in, line);) {
    if (HoldsInOrder(line, parts)) found.push_back(line);
  }
  return found;
}

std::string ServingProcess::WaitForLine(const std::vector<std::string>& parts,
                                        std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The whole log is read again on each turn, so a line written before the call also counts. The
    // search comes before the deadline check, which gives even a zero timeout one look.
    std::vector<std::string> found = LinesWith(parts);
    if (!found.empty()) return found.front();
    if (std::chrono::steady_clock::now() >= deadline) return "";
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace norq::e2e
