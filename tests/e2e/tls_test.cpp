// The real vorl-norq serving RPC over TLS (use_ssl with a certificate and
// key file), called by the Go gateway stand-in and by the library's own TLS
// client, both trusting the test certificate as their root.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <vector>

#include "quobe/client/client.h"
#include "quobe/client/client_tls_config.h"
#include "quobe/client_dispatcher.h"
#include "quobe/transport/logger_func.h"
#include "testing_gateway_process.h"
#include "testing_serving_process.h"

namespace norq::e2e {
namespace {

const std::string kCert = std::string(NORQ_SOURCE_DIR) + "/src/quobe/transport/testdata/server.crt";
const std::string kKey = std::string(NORQ_SOURCE_DIR) + "/src/quobe/transport/testdata/server.key";

std::string TLSOptions() {
  return R"({"use_ssl": true, "certificate": {"cert_file": ")" + kCert + R"(", "key_file": ")" +
         kKey + R"("}})";
}

struct TLSCase {
  const char* name;
  std::vector<std::string> flags;
};

void PrintTo(const TLSCase& c, std::ostream* os) { *os << c.name; }

class TLSPingTest : public ::testing::TestWithParam<TLSCase> {};

TEST_P(TLSPingTest, AnswersTrue) {
  if (!HaveGateway()) GTEST_SKIP() << kNoGateway;
  const uint16_t port = FreePort();
  ServingProcess process(ServerConfig(port, TLSOptions()));
  std::vector<std::string> args{"-addr", LoopbackAddr(port), "-tls-ca", kCert};
  args.insert(args.end(), GetParam().flags.begin(), GetParam().flags.end());
  args.push_back("1:.Ping");

  const GatewayRun run = RunGateway(args);

  EXPECT_EQ(run.status, 0) << (run.lines.empty() ? "" : run.lines.back());
  EXPECT_EQ(run.lines, std::vector<std::string>{"1|bool:true||"});
  EXPECT_FALSE(process.WaitForLine({"RPC server will serve connections using SSL"}).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Handshakes, TLSPingTest,
    ::testing::Values(TLSCase{"plain", {}}, TLSCase{"compressed", {"-compress"}},
                      TLSCase{"preamble_compressed", {"-preamble", "-id", "tls-gw", "-compress"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A client that skips TLS sends what the server takes for a broken
// handshake: no answer, the connection closed, the server still serving.
TEST(TLSTest, RefusesAPlainClient) {
  if (!HaveGateway()) GTEST_SKIP() << kNoGateway;
  const uint16_t port = FreePort();
  ServingProcess process(ServerConfig(port, TLSOptions()));

  const GatewayRun plain = RunGateway({"-addr", LoopbackAddr(port), "1:.Ping"});

  EXPECT_EQ(plain.lines, std::vector<std::string>{"closed"});
  EXPECT_FALSE(process.WaitForLine({"OnConnect error: ["}).empty()) << process.Log();
  EXPECT_EQ(RunGateway({"-addr", LoopbackAddr(port), "-tls-ca", kCert, "1:.Ping"}).lines,
            std::vector<std::string>{"1|bool:true||"});
}

TEST(TLSTest, AnswersTheLibraryClient) {
  const uint16_t port = FreePort();
  ServingProcess process(ServerConfig(port, TLSOptions()));
  quobe::client::ClientTLSConfig config;
  config.Context.reset(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  ASSERT_EQ(SSL_CTX_load_verify_locations(config.Context.get(), kCert.c_str(), nullptr), 1);

  // The client redials until the server listens.
  std::unique_ptr<quobe::client::Client> client =
      quobe::client::NewTLSClient(LoopbackAddr(port), config);
  client->LogError = quobe::transport::NilErrorLogger;
  client->Start();
  quobe::DispatcherClient calls(*client, "");
  auto [answer, err] = calls.Call("Ping", quobe::transport::Value());
  client->Stop();

  ASSERT_FALSE(err) << err.Message();
  ASSERT_NE(answer.As<bool>(), nullptr);
  EXPECT_TRUE(*answer.As<bool>());
}

}  // namespace
}  // namespace norq::e2e
