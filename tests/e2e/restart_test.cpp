// The serve loop of the real vorl-norq when its port is taken: it warns,
// waits and tries again, and serves once the port is free.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing_gateway_process.h"
#include "testing_serving_process.h"

namespace norq::e2e {
namespace {

// Listens on every IPv4 address at port, which the server's dual-stack
// listener then cannot take. Close-on-exec, or the server would inherit
// the socket and hold its own port.
int HoldPort(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(RestartTest, ServesOnceThePortIsFree) {
  if (!HaveGateway()) GTEST_SKIP() << kNoGateway;
  const uint16_t port = FreePort();
  const int holder = HoldPort(port);
  ASSERT_GE(holder, 0);
  ServingProcess process(ServerConfig(port));
  const std::string addr = ":" + std::to_string(port);

  const std::string warned = process.WaitForLine(
      {"level=warn", "Cannot start rpc server: quobe.Server: [" + addr + "]. Cannot listen to: [",
       "address already in use", "]. Restarting in 5 seconds"},
      std::chrono::seconds(10));
  close(holder);

  EXPECT_FALSE(warned.empty()) << process.Log();
  EXPECT_FALSE(process.WaitForLine({"quobe.Server: [" + addr + "]. Cannot listen to: ["}).empty());
  // The next pass starts within 5 seconds; the stand-in redials meanwhile.
  EXPECT_EQ(RunGateway({"-addr", LoopbackAddr(port), "-dial-wait", "15s", "1:.Ping"}).lines,
            std::vector<std::string>{"1|bool:true||"});
}

}  // namespace
}  // namespace norq::e2e
