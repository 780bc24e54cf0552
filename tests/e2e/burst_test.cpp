// Pipelined bursts and fresh connections against the real vorl-norq, from
// the Go load tool: one connection sends a burst of calls back to back,
// then many new connections each make one call, round after round, every
// call with its own short deadline. A reply that is late or never comes is
// a request lost between the reader, the scheduler and the writer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing_gateway_process.h"
#include "testing_handshake_cases.h"
#include "testing_serving_process.h"

namespace norq::e2e {
namespace {

class BurstTest : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(BurstTest, EveryCallIsAnsweredInTime) {
  if (!HaveBurstTool()) GTEST_SKIP() << kNoGateway;
  const HandshakeCase& c = GetParam();
  const uint16_t port = FreePort();
  ServingProcess process(ServerConfig(port));
  const int probe = DialLoopback(port);
  ASSERT_GE(probe, 0);
  close(probe);
  std::vector<std::string> args{"-addr",          LoopbackAddr(port),
                                "-rounds",        "8",
                                "-burst",         "200",
                                "-fresh",         "20",
                                "-burst-timeout", "3s",
                                "-call-timeout",  "1s"};
  if (c.compress) args.push_back("-compress");
  if (c.preamble) args.push_back("-preamble");
  const GatewayRun run = RunBurstTool(args);
  ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run.lines);
  ASSERT_FALSE(run.lines.empty());
  EXPECT_EQ(run.lines.back(), "rounds 8 lost 0") << ::testing::PrintToString(run.lines);
  EXPECT_EQ(run.lines.size(), 1u) << ::testing::PrintToString(run.lines);
}

INSTANTIATE_TEST_SUITE_P(Handshakes, BurstTest, ::testing::ValuesIn(kHandshakeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norq::e2e
