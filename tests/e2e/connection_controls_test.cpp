// The connection controls of the real vorl-norq (max_connections and
// max_connection_idle_time of server_options) seen from Go gateway
// stand-ins.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "quobe/transport/protocol_handshake.h"
#include "testing_gateway_fixture.h"
#include "testing_gateway_process.h"
#include "testing_serving_process.h"

namespace norq::e2e {
namespace {

constexpr char kControlsLine[] = "RPC connection controls enabled: ";
const std::vector<std::string> kPinged{"1|bool:true||"};

using ConnectionControlsTest = GatewayTest;

TEST_F(ConnectionControlsTest, NoControlsByDefault) {
  ServingProcess process(ServerConfig(port_));

  EXPECT_EQ(RunGateway(Args({"1:.Ping"})).lines, kPinged);
  EXPECT_TRUE(process.LinesWith({kControlsLine}).empty());
}

TEST_F(ConnectionControlsTest, MaxConnectionsRefusesTheNewcomerUntilASlotFrees) {
  ServingProcess process(ServerConfig(port_, R"({"max_connections": 2})"));
  // Two stand-ins that hold their connections after their first answer.
  GatewayProcess first(Args({"-linger", "60s", "1:.Ping"}));
  GatewayProcess second(Args({"-linger", "60s", "1:.Ping"}));
  for (GatewayProcess* holder : {&first, &second}) {
    ASSERT_EQ(holder->ReadLine().rfind("local ", 0), 0u);
    ASSERT_EQ(holder->ReadLine(), "1|bool:true||");
  }

  // Closed without a byte written to it, so the stand-in sees only the end.
  EXPECT_EQ(RunGateway(Args({"1:.Ping"})).lines, std::vector<std::string>{"closed"});
  EXPECT_FALSE(
      process
          .WaitForLine({"level=warn", "RPC listener rejected 1 connection(s) at max_connections=2"})
          .empty())
      << process.Log();
  EXPECT_FALSE(
      process.WaitForLine({kControlsLine, "max_connection_idle_time=0 max_connections=2"}).empty());

  // The slot comes back once the server has seen the close; until then a
  // newcomer may still be refused.
  first.Kill();
  std::vector<std::string> lines;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (lines != kPinged && std::chrono::steady_clock::now() < deadline)
    lines = RunGateway(Args({"1:.Ping"})).lines;
  EXPECT_EQ(lines, kPinged);
  EXPECT_EQ(second.ReadLine(std::chrono::milliseconds(0)), "");
}

TEST_F(ConnectionControlsTest, IdleTimeoutClosesASilentClient) {
  ServingProcess process(ServerConfig(port_, R"({"max_connection_idle_time": 1})"),
                         {"VORL_LOGLEVEL=debug"});

  const GatewayRun run = RunGateway(Args({"-linger", "5s", "1:.Ping"}));

  EXPECT_EQ(run.lines, (std::vector<std::string>{"1|bool:true||", "closed"}));
  EXPECT_FALSE(
      process.WaitForLine({kControlsLine, "max_connection_idle_time=1 max_connections=0"}).empty());
  // No error line: the idle close reads as the end of the stream.
  EXPECT_TRUE(process.LinesWith({"quobe.Server: "}).empty()) << process.Log();
}

// The idle close of a silent connection is logged with the peer address.
TEST_F(ConnectionControlsTest, IdleTimeoutLogsTheClose) {
  ServingProcess process(ServerConfig(port_, R"({"max_connection_idle_time": 1})"),
                         {"VORL_LOGLEVEL=debug"});

  const GatewayRun run = RunGateway(Args({"-linger", "5s", "1:.Ping"}));

  ASSERT_EQ(run.lines.back(), "closed");
  EXPECT_FALSE(process
                   .WaitForLine({"level=debug",
                                 "msg=\"Closing RPC connection: no client data within "
                                 "max_connection_idle_time\"",
                                 "remote_addr=\"" + run.local + "\""})
                   .empty())
      << process.Log();
}

// The wait for the compression byte reads through the idle wrapper too, so
// a time-out below the server's own 10 seconds ends it sooner.
TEST_F(ConnectionControlsTest, IdleTimeoutCutsTheWaitForTheCompressionByte) {
  ServingProcess process(ServerConfig(port_, R"({"max_connection_idle_time": 1})"));
  const int fd = DialLoopback(port_);
  ASSERT_GE(fd, 0);
  const std::string preamble = std::string(quobe::transport::kPreambleMagic) + '\x02' + "gw";
  ASSERT_EQ(write(fd, preamble.data(), preamble.size()), static_cast<ssize_t>(preamble.size()));

  EXPECT_TRUE(ClosedSilently(fd));
  close(fd);
  EXPECT_FALSE(process
                   .WaitForLine({"quobe.Server: [gw]->[:" + std::to_string(port_) +
                                 "]. Error when reading handshake from client: [EOF]"})
                   .empty())
      << process.Log();
}

TEST_F(ConnectionControlsTest, IdleTimeoutSparesAClientThatKeepsTalking) {
  ServingProcess process(ServerConfig(port_, R"({"max_connection_idle_time": 1})"));

  // Four rounds 400 ms apart outlast the time-out, no pause reaches it.
  const GatewayRun run = RunGateway(Args({"-repeat", "4", "-interval", "400ms", "1:.Ping"}));

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines, std::vector<std::string>(4, "1|bool:true||"));
}

// The controls line comes before the TLS step, so the fatal line of a bad
// certificate is not the only trace of the settings.
TEST_F(ConnectionControlsTest, ControlsAreLoggedBeforeABadCertificateEndsTheProcess) {
  ServingProcess process(ServerConfig(
      port_,
      R"({"max_connections": 3, "use_ssl": true,)"
      R"( "certificate": {"cert_file": "/nonexistent.crt", "key_file": "/nonexistent.key"}})"));

  const std::string fatal =
      process.WaitForLine({"cannot start rpc server, due to wrong TLS certificate: "});
  ASSERT_FALSE(fatal.empty()) << process.Log();
  const std::string log = process.Log();
  const size_t controls =
      log.find(std::string(kControlsLine) + "max_connection_idle_time=0 max_connections=3");
  ASSERT_NE(controls, std::string::npos) << log;
  EXPECT_LT(controls, log.find(fatal)) << log;
}

}  // namespace
}  // namespace norq::e2e
