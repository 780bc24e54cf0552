// Where the shared test servers listen, and private servers for tests that
// disrupt the one they talk to.
//
// Service addresses come from the environment that scripts/test-services
// writes; a missing variable skips the test, or fails it when
// NORQ_TEST_REQUIRE_SERVICES=1.
//
// Thread-safety: a PrivateRedis belongs to one test.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace norq::redis::testing {

// The variable's value, or empty (after recording a skip or a failure).
std::string ServiceEnv(const char* name);

// Skips (or fails) the current test when the variable is missing.
#define NORQ_REQUIRE_SERVICE(var, name)                                              \
  std::string var = ::norq::redis::testing::ServiceEnv(name);                        \
  if (var.empty()) {                                                                 \
    if (::norq::redis::testing::ServicesRequired()) FAIL() << name << " is not set"; \
    GTEST_SKIP() << name << " is not set (run scripts/test-services start)";         \
  }

bool ServicesRequired();

// A redis-server of the test's own on a free loopback port, in a temporary
// directory, killed when the object goes away.
class PrivateRedis {
 public:
  // extra: further "--name value" arguments; port 0: any free port.
  explicit PrivateRedis(std::vector<std::string> extra = {}, int port = 0);
  ~PrivateRedis();
  PrivateRedis(const PrivateRedis&) = delete;
  PrivateRedis& operator=(const PrivateRedis&) = delete;

  bool Ok() const { return pid_ > 0; }
  int Port() const { return port_; }
  std::string Addr() const { return "127.0.0.1:" + std::to_string(port_); }
  // Stops the server and starts it again on the same port.
  bool Restart();
  void Stop();

 private:
  bool Start();

  std::vector<std::string> extra_;
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// A free TCP port on loopback at the time of the call.
int FreePort();
// A free port below 55536 whose port + 10000 (a cluster node's bus) is free
// too.
int FreeClusterPort();

}  // namespace norq::redis::testing
