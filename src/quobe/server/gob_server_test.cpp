#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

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
#include "runtime/park.h"

namespace norq::quobe::server {
namespace {

// The real wire, end to end: Go's gob and flate on the other side, the
// preamble check in front, the library's envelopes in between.
TEST(GobServer, GoPeerIsAnswered) {
  if (!testing::GoInstalled()) GTEST_SKIP() << "go is not installed";
  Server server;
  auto listener = testing::UseLoopbackGobServer(server);
  server.OnConnect = transport::NewProtocolHandshake(base::Duration());
  server.Handler = [](const std::string& client,
                      const transport::Value& request) -> transport::Value {
    const transport::dispatcherRequest* call = transport::AsDispatcherRequest(request);
    if (!call) throw std::runtime_error("not a call");
    if (call->Name == ".Panic") throw std::runtime_error("boom");
    auto resp = reflect::Ptr<transport::dispatcherResponse>::Make();
    resp->Response = transport::Value::Of(client + ":" + *call->Request.As<std::string>());
    return transport::Value::Of(resp);
  };
  ASSERT_FALSE(server.Start());
  uint16_t port = transport::testing::PortOf(*listener);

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

// FNV-1a, 64 bits, as Go's hash/fnv computes it.
uint64_t Fnv64a(std::string_view s) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// An answer of megabytes, which the compressed stream deflates in pieces
// on several processors, reaches Go's inflater whole, as the plain one
// does, and the stream goes on after it.
TEST(GobServer, LargeAnswerReachesGoWhole) {
  if (!testing::GoInstalled()) GTEST_SKIP() << "go is not installed";
  std::string big;
  for (int i = 0; big.size() < (6u << 20); ++i)
    big += "{\"api_id\":\"" + std::to_string(i % 977) + "\",\"listen_path\":\"/p" +
           std::to_string(i % 131) + "/\"},";
  Server server;
  auto listener = testing::UseLoopbackGobServer(server);
  server.OnConnect = transport::NewProtocolHandshake(base::Duration());
  server.Handler = [&big](const std::string& client,
                          const transport::Value& request) -> transport::Value {
    const transport::dispatcherRequest* call = transport::AsDispatcherRequest(request);
    if (!call) throw std::runtime_error("not a call");
    if (call->Name == ".Panic") throw std::runtime_error("boom");
    auto resp = reflect::Ptr<transport::dispatcherResponse>::Make();
    // The answer after the large one repeats its start, which only a
    // window left from before the pieces would still hold.
    if (call->Name == ".Big") {
      resp->Response = transport::Value::Of(big);
    } else {
      const std::string text = *call->Request.As<std::string>();
      resp->Response =
          transport::Value::Of(client + ":" + (text == "after" ? big.substr(0, 200) : text));
    }
    return transport::Value::Of(resp);
  };
  ASSERT_FALSE(server.Start());
  const std::string want = fmt::format("3|len={} fnv={:016x}/|\n", big.size(), Fnv64a(big));
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    const std::string out =
        testing::RunGoPeer(transport::testing::PortOf(*listener), "gw-7", compressed, true);
    EXPECT_THAT(out, ::testing::HasSubstr(want));
    EXPECT_THAT(out, ::testing::HasSubstr("1|gw-7:hi/|\n"));
    EXPECT_THAT(out, ::testing::HasSubstr("4|gw-7:" + big.substr(0, 200) + "/|\n"));
  }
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
    auto call = reflect::Ptr<transport::dispatcherRequest>::Make();
    call->Name = ".Echo";
    call->Request = transport::Value::Of(std::move(text));
    std::string out;
    ASSERT_FALSE(enc_.Encode(transport::wireRequest{id, transport::Value::Of(call)}, out));
    tcp_.Send(out);
  }
  // The next answer's text; empty once the connection closed or after 5 s.
  std::string Next() {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      transport::wireResponse resp;
      base::Error err = dec_.Decode(resp);
      if (!err) return *resp.Response.As<std::string>();
      std::string in;
      if (!tcp_.Receive(in, std::chrono::milliseconds(100)) && in.empty()) return {};
      dec_.Feed(in);
    }
    return {};
  }

 private:
  transport::testing::TestClient tcp_;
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
  server.OnConnect = transport::NewProtocolHandshake(base::Duration());
  server.Tenant = [&](const std::string& client) {
    std::lock_guard lock(mu);
    return logged_in.count(client) ? std::string("org-1") : std::string();
  };
  server.Handler = [](const std::string&, const transport::Value& request) -> transport::Value {
    const transport::dispatcherRequest* call = transport::AsDispatcherRequest(request);
    return transport::Value::Of(std::to_string(call->Request.As<std::string>()->size()));
  };
  ASSERT_FALSE(server.Start());
  const uint16_t port = transport::testing::PortOf(*listener);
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

// Strangers each within their own bound of decoded requests in flight are
// bounded together: 100 of them with 60 requests of 15 KiB each in flight
// would hold 88 MiB, beyond what all strangers may. While the handlers
// hold every request they were given, those given stay within the sum
// (each connection may pass it by the bytes it holds uncounted and by one
// request), the rest wait in their readers, a new stranger's small call
// is still answered, and once the handlers go on every request is
// answered.
TEST(GobServer, StrangersRequestsInFlightAreBoundedTogether) {
  using namespace std::chrono_literals;
  constexpr int kStrangers = 100;
  constexpr int kRequests = 60;
  constexpr std::size_t kText = 15 << 10;
  static_assert(kRequests * kText < kStrangerDecodedBytes);
  static_assert(kStrangers * kRequests * kText > kStrangersDecodedBytes);
  std::atomic<bool> hold{true};
  std::atomic<int> held{0};
  Server server;
  auto listener = testing::UseLoopbackGobServer(server);
  server.OnConnect = transport::NewProtocolHandshake(base::Duration());
  server.Tenant = [](const std::string&) { return std::string(); };
  server.Handler = [&](const std::string&, const transport::Value& request) -> transport::Value {
    const std::string& text = *transport::AsDispatcherRequest(request)->Request.As<std::string>();
    if (text.size() == kText) {
      held.fetch_add(1);
      const auto until = std::chrono::steady_clock::now() + 60s;
      while (hold.load() && std::chrono::steady_clock::now() < until)
        runtime::SleepUntil(std::chrono::steady_clock::now() + 100ms);
    }
    return transport::Value::Of(std::to_string(text.size()));
  };
  ASSERT_FALSE(server.Start());
  const uint16_t port = transport::testing::PortOf(*listener);

  std::vector<std::unique_ptr<GobClient>> strangers;
  std::vector<std::thread> senders;
  for (int i = 0; i < kStrangers; ++i) {
    strangers.push_back(std::make_unique<GobClient>(port, "stranger-" + std::to_string(i)));
    senders.emplace_back([peer = strangers.back().get()] {
      for (int r = 1; r <= kRequests; ++r) peer->Echo(r, std::string(kText, 'x'));
    });
  }
  // Until no more requests have started for a second.
  int seen = -1;
  for (int i = 0, still = 0; i < 120 && still < 4; ++i) {
    std::this_thread::sleep_for(250ms);
    const int now = held.load();
    still = now == seen && now > 0 ? still + 1 : 0;
    seen = now;
  }
  const std::size_t slack = kStrangers * (kStrangerUncountedBytes + kText);
  EXPECT_LE(held.load() * kText, kStrangersDecodedBytes + slack);
  EXPECT_GE(held.load() * kText, kStrangersDecodedBytes - slack);
  {
    GobClient newcomer(port, "newcomer");
    newcomer.Echo(1, "ping");
    EXPECT_EQ(newcomer.Next(), "4");
  }

  hold.store(false);
  for (auto& t : senders) t.join();
  int answered = 0;
  for (auto& peer : strangers) {
    for (int r = 0; r < kRequests; ++r) answered += peer->Next() == std::to_string(kText);
  }
  EXPECT_EQ(answered, kStrangers * kRequests);
  server.Stop();
}

}  // namespace
}  // namespace norq::quobe::server
