// "Ping" against the real vorl-norq, from the library's own client and from
// the Go gateway stand-in, with and without compression and preamble.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway_process.h"
#include "quobe/client.h"
#include "quobe/client_dispatcher.h"
#include "quobe/logger_func.h"
#include "serving_process.h"

namespace norq::e2e {
namespace {

class ClientPingTest : public ::testing::TestWithParam<bool> {};

TEST_P(ClientPingTest, AnswersTrueWithoutLogin) {
  const uint16_t port = FreePort();
  ServingProcess process(ServerConfig(port));
  ASSERT_TRUE(process.Running());

  // The client redials until the server listens, so no wait is needed.
  quobe::Client client;
  client.Addr = LoopbackAddr(port);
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

INSTANTIATE_TEST_SUITE_P(Compression, ClientPingTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "plain" : "compressed"; });

struct GatewayCase {
  const char* name;
  bool preamble;
  bool compress;
};

void PrintTo(const GatewayCase& c, std::ostream* os) { *os << c.name; }

class GatewayPingTest : public ::testing::TestWithParam<GatewayCase> {};

TEST_P(GatewayPingTest, AnswersTrue) {
  if (!HaveGateway()) GTEST_SKIP() << kNoGateway;
  const uint16_t port = FreePort();
  ServingProcess process(ServerConfig(port));
  std::vector<std::string> args{"-addr", LoopbackAddr(port)};
  if (GetParam().preamble) args.insert(args.end(), {"-preamble", "-id", "gateway-1"});
  if (GetParam().compress) args.push_back("-compress");
  args.push_back("1:.Ping");

  const GatewayRun run = RunGateway(args);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.lines, std::vector<std::string>{"1|bool:true||"});
  EXPECT_TRUE(process.Running());
}

INSTANTIATE_TEST_SUITE_P(Handshakes, GatewayPingTest,
                         ::testing::Values(GatewayCase{"plain", false, false},
                                           GatewayCase{"compressed", false, true},
                                           GatewayCase{"preamble_plain", true, false},
                                           GatewayCase{"preamble_compressed", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norq::e2e
