/*
 * Makes calls over TLS to a loopback echo server and checks which certificates the client accepts,
 * which SNI it sends and how a refusal is reported. Each table row builds its own server and
 * client, so the recorded names and the counters belong to that row alone. Accepted rows must
 * complete a call; refused rows must fail while dialling, before any request is sent, and leave
 * the reason in the log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "quobe/client/client.h"
#include "quobe/server/server.h"
#include "quobe/server/testing_loopback_server.h"
#include "quobe/transport/custom_listener.h"
#include "quobe/transport/gob_codec.h"
#include "quobe/transport/tcp_conn.h"
#include "quobe/transport/testing_log.h"
#include "quobe/transport/testing_net.h"

namespace norq::quobe::client {
namespace {

using ::testing::HasSubstr;

// The self-signed test certificate, kept with the transport's fixtures.
constexpr char kServerCert[] = NORQ_SOURCE_DIR "/src/quobe/transport/testdata/server.crt";
constexpr char kServerKey[] = NORQ_SOURCE_DIR "/src/quobe/transport/testdata/server.key";

// An echo server over TLS with the self-signed test certificate (for
// localhost and 127.0.0.1) that records the SNI of every handshake.
struct TLSServer {
  // The context is completed before the listener gets it, and the listener has it before Start, so
  // no connection is accepted without TLS.
  TLSServer() {
    ctx.reset(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    EXPECT_EQ(SSL_CTX_use_certificate_chain_file(ctx.get(), kServerCert), 1);
    EXPECT_EQ(SSL_CTX_use_PrivateKey_file(ctx.get(), kServerKey, SSL_FILETYPE_PEM), 1);
    SSL_CTX_set_tlsext_servername_callback(ctx.get(), RecordSNI);
    // OpenSSL takes a plain function, so the object travels as its argument and must stay at this
    // address while the server runs.
    SSL_CTX_set_tlsext_servername_arg(ctx.get(), this);
    listener = server::testing::UseLoopbackGobServer(server);
    listener->TLSConfig = ctx;
    server.Handler = [](const std::string&, const transport::Value& request) -> transport::Value {
      return transport::Value::Of("echo:" + *request.As<std::string>());
    };
    EXPECT_FALSE(server.Start());
    port = std::to_string(transport::testing::PortOf(*listener));
  }
  // Runs before the members go: mu and sni are declared after server and would be destroyed first,
  // while a handshake could still record into them.
  ~TLSServer() { server.Stop(); }

  static int RecordSNI(SSL* ssl, int*, void* arg) {
    auto* self = static_cast<TLSServer*>(arg);
    // Null when the client sent no SNI. That is recorded as an empty string, so such a handshake
    // still leaves an entry, and OK lets it go on.
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    std::lock_guard lock(self->mu);
    self->sni.push_back(name ? name : "");
    return SSL_TLSEXT_ERR_OK;
  }

  // Returns a copy made under the lock, since handshakes append from other threads.
  std::vector<std::string> SNI() {
    std::lock_guard lock(mu);
    return sni;
  }

  std::shared_ptr<SSL_CTX> ctx;
  std::shared_ptr<transport::CustomListener> listener;
  server::Server server;
  std::string port;
  std::mutex mu;
  std::vector<std::string> sni;
};

// A client context that trusts the test certificate as its own root.
std::shared_ptr<SSL_CTX> TrustingTestCert() {
  // Verification is not switched on here; the client sets it for each session from its
  // configuration.
  std::shared_ptr<SSL_CTX> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  EXPECT_EQ(SSL_CTX_load_verify_locations(ctx.get(), kServerCert, nullptr), 1);
  return ctx;
}

TEST(TLSClient, CallsWhenTheCertificateVerifies) {
  struct Case {
    const char* name;
    std::string host;
    bool trust;
    bool insecure;
    std::vector<std::string> sni;
  };
  const Case cases[] = {
      {"by name", "localhost", true, false, {"localhost"}},
      // Go sends no SNI for an IP address, and checks the IP against the
      // certificate's IP names.
      {"by IP", "127.0.0.1", true, false, {""}},
      {"untrusted, verification off", "127.0.0.1", false, true, {""}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    TLSServer srv;
    ClientTLSConfig config;
    // Left null otherwise, which selects the default context with the system's roots; the
    // self-signed certificate is not expected among them.
    if (tc.trust) config.Context = TrustingTestCert();
    config.InsecureSkipVerify = tc.insecure;
    std::unique_ptr<Client> c = NewTLSClient(tc.host + ":" + srv.port, config);
    transport::testing::LogLines log;
    c->LogError = log.Func();
    c->Start();
    auto [resp, err] = c->Call(transport::Value::Of(std::string("hi")));
    // The log is printed too, because the cause of a failed dial is found there.
    ASSERT_FALSE(err) << err.Message() << "\n" << log.All();
    ASSERT_NE(resp.As<std::string>(), nullptr);
    EXPECT_EQ(*resp.As<std::string>(), "echo:hi");
    EXPECT_EQ(c->Stats.Snapshot().DialErrors, 0u);
    c->Stop();
    // One entry means exactly one handshake: {""} is a handshake without a name, where an empty
    // list would be none.
    EXPECT_EQ(srv.SNI(), tc.sni);
  }
}

TEST(TLSClient, RefusedCertificateFailsTheDial) {
  struct Case {
    const char* name;
    std::string host;
    bool trust;
    std::string server_name;
    std::string error;
  };
  const Case cases[] = {
      {"wrong name", "127.0.0.1", true, "example.com", transport::kTLSVerifyFailed},
      {"wrong IP", "localhost", true, "127.0.0.2", transport::kTLSVerifyFailed},
      {"untrusted", "127.0.0.1", false, "", transport::kTLSVerifyFailed},
      // Go refuses to verify no name at all rather than accept any.
      {"no name", "", true, "", kTLSNoServerName},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    TLSServer srv;
    ClientTLSConfig config;
    if (tc.trust) config.Context = TrustingTestCert();
    config.ServerName = tc.server_name;
    const std::string addr = tc.host + ":" + srv.port;
    std::unique_ptr<Client> c = NewTLSClient(addr, config);
    transport::testing::LogLines log;
    c->LogError = log.Func();
    c->Start();
    // Waits up to five seconds. The failure is logged before it is counted, so the text is
    // complete when this ends.
    for (int i = 0; i < 500 && c->Stats.DialErrors.load() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    c->Stop();
    // At least one, since the slot dials again a second after each refusal.
    EXPECT_GE(c->Stats.Snapshot().DialErrors, 1u);
    EXPECT_EQ(c->Stats.Snapshot().RPCCalls, 0u);
    // The pattern stops after the expected error without a closing bracket, so further detail may
    // follow it.
    EXPECT_THAT(log.All(), HasSubstr("quobe.Client: [" + addr +
                                     "]. Cannot establish rpc connection: [" + tc.error));
  }
}

}  // namespace
}  // namespace norq::quobe::client
