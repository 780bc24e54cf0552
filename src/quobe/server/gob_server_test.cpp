#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quobe/server/server.h"
#include "quobe/server/testing_go_peer.h"
#include "quobe/server/testing_loopback_server.h"
#include "quobe/transport/custom_listener.h"
#include "quobe/transport/gob_codec.h"
#include "quobe/transport/protocol_handshake.h"
#include "quobe/transport/testing_net.h"

namespace norq::quobe {
namespace {

// The real wire, end to end: Go's gob and flate on the other side, the
// preamble check in front, the library's envelopes in between.
TEST(GobServer, GoPeerIsAnswered) {
  if (!testing::GoInstalled()) GTEST_SKIP() << "go is not installed";
  Server server;
  auto listener = testing::UseLoopbackGobServer(server);
  server.OnConnect = NewProtocolHandshake(base::Duration());
  server.Handler = [](const std::string& client, const Value& request) -> Value {
    const dispatcherRequest* call = AsDispatcherRequest(request);
    if (!call) throw std::runtime_error("not a call");
    if (call->Name == ".Panic") throw std::runtime_error("boom");
    auto resp = reflect::Ptr<dispatcherResponse>::Make();
    resp->Response = Value::Of(client + ":" + *call->Request.As<std::string>());
    return Value::Of(resp);
  };
  ASSERT_FALSE(server.Start());
  uint16_t port = testing::PortOf(*listener);

  struct Case {
    std::string preamble;
    bool compressed;
    std::string client;
  };
  for (const Case& c : {Case{"-", false, "127.0.0.1"}, Case{"gw-7", true, "gw-7"}}) {
    SCOPED_TRACE(c.preamble);
    std::string out = testing::RunGoPeer(port, c.preamble, c.compressed);
    // Responses come in completion order; the ID-0 call gets none.
    EXPECT_THAT(out, ::testing::HasSubstr("1|" + c.client + ":hi/|\n"));
    EXPECT_THAT(out, ::testing::HasSubstr("2||Panic occured: boom\n"));
  }
  EXPECT_EQ(server.Stats.Snapshot().FuncCallStats[".Echo"], 4u);
  server.Stop();
}

}  // namespace
}  // namespace norq::quobe
