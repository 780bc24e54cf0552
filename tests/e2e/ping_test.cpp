// Starts the real vorl-norq on a free loopback port and calls "Ping" over
// RPC, with and without compression.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "quobe/client.h"
#include "quobe/client_dispatcher.h"
#include "quobe/logger_func.h"

namespace {

namespace quobe = norq::quobe;

// A port that was free a moment ago: bound to 0, read back, released.
uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// The vorl-norq process with a configuration naming port; killed at the
// end of the test, since it never leaves its serve loop.
class ServingProcess {
 public:
  explicit ServingProcess(uint16_t port) {
    char dir_template[] = "/tmp/vorl-norq-e2e-XXXXXX";
    dir_ = mkdtemp(dir_template);
    const std::string conf = dir_ + "/vorl_kesp.conf";
    std::ofstream(conf) << "{\"listen_port\": " << port << "}";
    pid_ = fork();
    if (pid_ == 0) {
      execl(NORQ_VORL_NORQ_BIN, NORQ_VORL_NORQ_BIN, "-c", conf.c_str(), nullptr);
      _exit(127);
    }
  }
  ~ServingProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(dir_);
  }

  // True while the process has not ended.
  bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

class PingTest : public ::testing::TestWithParam<bool> {};

TEST_P(PingTest, AnswersTrueWithoutLogin) {
  const uint16_t port = FreePort();
  ServingProcess process(port);
  ASSERT_TRUE(process.Running());

  // The client redials until the server listens, so no wait is needed.
  quobe::Client client;
  client.Addr = "127.0.0.1:" + std::to_string(port);
  client.DisableCompression = GetParam();
  client.LogError = quobe::NilErrorLogger;
  client.Start();
  quobe::DispatcherClient calls(client, "");
  auto [answer, err] = calls.Call("Ping", quobe::Value());
  client.Stop();

  ASSERT_FALSE(err) << err.Message();
  ASSERT_NE(answer.As<bool>(), nullptr);
  EXPECT_TRUE(*answer.As<bool>());
  EXPECT_TRUE(process.Running());
}

INSTANTIATE_TEST_SUITE_P(Compression, PingTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "plain" : "compressed"; });

}  // namespace
