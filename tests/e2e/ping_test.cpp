// "Ping" against the real vorl-norq, from the library's own client and from
// the Go gateway stand-in, with and without compression and preamble.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quobe/client/client.h"
#include "quobe/client_dispatcher.h"
#include "quobe/transport/conn.h"
#include "quobe/transport/logger_func.h"
#include "quobe/transport/on_connect.h"
#include "quobe/transport/protocol_handshake.h"
#include "testing_gateway_process.h"
#include "testing_handshake_cases.h"
#include "testing_serving_process.h"

namespace norq::e2e {
namespace {

// Sends the preamble as a gateway's connection hook does, before the
// compression byte.
quobe::transport::OnConnectFunc PreambleHook(const std::string& id) {
  // The preamble is the magic, one length byte, then the identifier: "cpp-client" is sent with a
  // length byte of 10. One byte holds lengths up to 255, so a longer id would announce the wrong
  // length. The bytes are shared because the hook may run again on a redial and each write must
  // find them alive until it completes.
  auto bytes = std::make_shared<const std::string>(std::string(quobe::transport::kPreambleMagic) +
                                                   static_cast<char>(id.size()) + id);
  return [bytes](std::shared_ptr<quobe::transport::Conn> conn,
                 std::function<void(quobe::transport::OnConnectResult)> done) {
    // Taken before conn is moved into the completion callback, which then keeps the connection
    // alive until the write ends and hands it on through done, along with any write error.
    quobe::transport::Conn& c = *conn;
    c.WriteAll(
        bytes->data(), bytes->size(),
        [bytes, conn = std::move(conn), done = std::move(done)](base::Error err, std::size_t) {
          done(quobe::transport::OnConnectResult{conn, "", err});
        });
  };
}

class ClientPingTest : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(ClientPingTest, AnswersTrueWithoutLogin) {
  const uint16_t port = FreePort();
  ServingProcess process(ServerConfig(port));
  ASSERT_TRUE(process.Running());

  // The client redials until the server listens, so no wait is needed.
  quobe::client::Client client;
  client.Addr = LoopbackAddr(port);
  // The case says whether to compress while the client's field says the opposite, hence the
  // negation.
  client.DisableCompression = !GetParam().compress;
  if (GetParam().preamble) client.OnConnect = PreambleHook("cpp-client");
  client.LogError = quobe::transport::NilErrorLogger;
  client.Start();
  quobe::DispatcherClient calls(client, "");
  auto [answer, err] = calls.Call("Ping", quobe::transport::Value());
  // Stopped before the assertions, since a failing ASSERT returns from the test at once.
  client.Stop();

  ASSERT_FALSE(err) << err.Message();
  // As gives null when the answer holds another type, so this check guards the dereference below.
  ASSERT_NE(answer.As<bool>(), nullptr);
  EXPECT_TRUE(*answer.As<bool>());
  EXPECT_TRUE(process.Running());
}

INSTANTIATE_TEST_SUITE_P(Handshakes, ClientPingTest, ::testing::ValuesIn(kHandshakeCases),
                         [](const auto& info) { return std::string(info.param.name); });

class GatewayPingTest : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(GatewayPingTest, AnswersTrue) {
  if (!HaveGateway()) GTEST_SKIP() << kNoGateway;
  const uint16_t port = FreePort();
  ServingProcess process(ServerConfig(port));
  std::vector<std::string> args{"-addr", LoopbackAddr(port)};
  if (GetParam().preamble) args.insert(args.end(), {"-preamble", "-id", "gateway-1"});
  if (GetParam().compress) args.push_back("-compress");
  // The call follows the flags; its leading 1 is the id that the answer line repeats.
  args.push_back("1:.Ping");

  const GatewayRun run = RunGateway(args);

  EXPECT_EQ(run.status, 0);
  // After the id come the value, an empty error and an empty wire error. Comparing the whole
  // vector also fails on any extra line.
  EXPECT_EQ(run.lines, std::vector<std::string>{"1|bool:true||"});
  EXPECT_TRUE(process.Running());
}

INSTANTIATE_TEST_SUITE_P(Handshakes, GatewayPingTest, ::testing::ValuesIn(kHandshakeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norq::e2e
