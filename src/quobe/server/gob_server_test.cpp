#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "encoding/gob/decoder.h"
#include "encoding/gob/encoder.h"
#include "quobe/server/peer_bounds.h"
#include "quobe/server/server.h"
#include "quobe/server/testing_go_peer.h"
#include "quobe/server/testing_loopback_server.h"
#include "quobe/transport/custom_listener.h"
#include "quobe/transport/gob_codec.h"
#include "quobe/transport/protocol_handshake.h"
#include "quobe/transport/testing_codec.h"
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

// A client named by its preamble that sends ".Echo" calls in gob and
// reads their answers.
class GobClient {
 public:
  GobClient(uint16_t port, const std::string& id) : tcp_(port) {
    tcp_.Send("proto2" + std::string(1, static_cast<char>(id.size())) + id + std::string(1, '\0'));
  }
  void Echo(uint64_t id, std::string text) {
    auto call = reflect::Ptr<dispatcherRequest>::Make();
    call->Name = ".Echo";
    call->Request = Value::Of(std::move(text));
    std::string out;
    ASSERT_FALSE(enc_.Encode(wireRequest{id, Value::Of(call)}, out));
    tcp_.Send(out);
  }
  // The next answer's text; empty once the connection closed or after 5 s.
  std::string Next() {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      wireResponse resp;
      base::Error err = dec_.Decode(resp);
      if (!err) return *resp.Response.As<std::string>();
      std::string in;
      if (!tcp_.Receive(in, std::chrono::milliseconds(100)) && in.empty()) return {};
      dec_.Feed(in);
    }
    return {};
  }

 private:
  testing::TestClient tcp_;
  encoding::gob::Encoder enc_;
  encoding::gob::Decoder dec_;
};

// Before its client has logged in, a connection may send only messages of
// a stranger's size; one beyond makes the server ask whether the client
// has logged in meanwhile, on any connection, and close the connection
// with a line when it has not.
TEST(GobServer, StrangersSendOnlySmallMessagesUntilTheyLogIn) {
  std::mutex mu;
  std::set<std::string> logged_in;
  std::vector<std::string> log;
  Server server;
  auto listener = testing::UseLoopbackGobServer(server);
  server.LogError = [&](const std::string& line) {
    std::lock_guard lock(mu);
    log.push_back(line);
  };
  server.OnConnect = NewProtocolHandshake(base::Duration());
  server.Tenant = [&](const std::string& client) {
    std::lock_guard lock(mu);
    return logged_in.count(client) ? std::string("org-1") : std::string();
  };
  server.Handler = [](const std::string&, const Value& request) -> Value {
    const dispatcherRequest* call = AsDispatcherRequest(request);
    return Value::Of(std::to_string(call->Request.As<std::string>()->size()));
  };
  ASSERT_FALSE(server.Start());
  const uint16_t port = testing::PortOf(*listener);
  const std::size_t big = kStrangerMessageBytes + 1;

  struct Case {
    std::string client;
    bool logged_in_first;  // before its first call
    bool logs_in_later;    // after its first call, as if on another connection
    std::string big_answer;
  };
  for (const Case& c :
       {Case{"stranger", false, false, ""}, Case{"gateway", true, false, std::to_string(big)},
        Case{"pool-member", false, true, std::to_string(big)}}) {
    SCOPED_TRACE(c.client);
    if (c.logged_in_first) {
      std::lock_guard lock(mu);
      logged_in.insert(c.client);
    }
    GobClient peer(port, c.client);
    peer.Echo(1, "ping");
    EXPECT_EQ(peer.Next(), "4") << "a small message passes";
    if (c.logs_in_later) {
      std::lock_guard lock(mu);
      logged_in.insert(c.client);
    }
    peer.Echo(2, std::string(big, 'x'));
    EXPECT_EQ(peer.Next(), c.big_answer);
  }
  server.Stop();
  std::lock_guard lock(mu);
  EXPECT_THAT(log, ::testing::ElementsAre(::testing::HasSubstr(
                       "quobe.Server: [stranger]->[127.0.0.1:0]. Cannot decode request: [gob: "
                       "invalid message length")));
  EXPECT_THAT(log,
              ::testing::ElementsAre(::testing::HasSubstr("exceeds the limit of 16384 bytes")));
}

}  // namespace
}  // namespace norq::quobe
