/*
 * Reads service addresses from the environment and runs redis-server child processes for single
 * tests. A PrivateRedis makes its temporary directory, settles its port, then forks the server and
 * waits until the port accepts a connection. pid_ carries the state: positive while a child is
 * owned and -1 after Stop(), so a second Stop() does nothing. Directory and port stay the same for
 * the object's life, which lets Restart() come back at the same address.
 */
#include "testing_services.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

namespace norq::redis::testing {

std::string ServiceEnv(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

bool ServicesRequired() { return ServiceEnv("NORQ_TEST_REQUIRE_SERVICES") == "1"; }

// sin_port is left 0, so the kernel picks the port and getsockname reads it back. Nothing holds
// the port after the return.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

namespace {

bool Bindable(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

bool Listening(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

int FreeClusterPort() {
  static std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> pick(20000, 29999);
  for (;;) {
    // Drawing from 20000 to 29999 puts the bus port between 30000 and 39999, so the two ranges
    // cannot collide.
    int p = pick(rng);
    if (Bindable(p) && Bindable(p + 10000)) return p;
  }
}

PrivateRedis::PrivateRedis(std::vector<std::string> extra, int port) : extra_(std::move(extra)) {
  char tmpl[] = "/tmp/norq-redis-test-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return;
  dir_ = tmpl;
  port_ = port != 0 ? port : FreePort();
  Start();
}

PrivateRedis::~PrivateRedis() {
  Stop();
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

bool PrivateRedis::Start() {
  std::vector<std::string> args = {"redis-server", "--port",    std::to_string(port_),
                                   "--bind",       "127.0.0.1", "--dir",
                                   dir_,           "--save",    "",
                                   "--appendonly", "no",        "--daemonize",
                                   "no",           "--logfile", dir_ + "/redis.log"};
  args.insert(args.end(), extra_.begin(), extra_.end());
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp("redis-server", argv.data());
    ::_exit(127);
  }
  pid_ = pid;
  // Up to 200 polls with 25 ms pauses give the server about five seconds to start listening.
  for (int i = 0; i < 200; ++i) {
    if (Listening(port_)) return true;
    int status;
    // A child that has already exited, for instance with 127 because execvp found no redis-server,
    // ends the wait early.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  Stop();
  return false;
}

void PrivateRedis::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  // SIGKILL cannot be caught, so this wait is short; it reaps the child, which would otherwise
  // stay a zombie.
  int status;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

bool PrivateRedis::Restart() {
  Stop();
  return Start();
}

}  // namespace norq::redis::testing
