#include "quobe/server/server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "encoding/flate/deflater.h"
#include "encoding/flate/inflater.h"
#include "quobe/server/peer_bounds.h"
#include "quobe/server/released_slot.h"
#include "quobe/transport/custom_listener.h"
#include "quobe/transport/panic.h"
#include "quobe/transport/protocol_handshake.h"
#include "quobe/transport/testing_codec.h"
#include "quobe/transport/testing_net.h"
#include "runtime/blocking_region.h"
#include "runtime/park.h"
#include "runtime/scheduler.h"
#include "runtime/task_stack.h"

namespace norq::quobe::server {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using transport::testing::DecodedResponse;
using transport::testing::EncodeRequest;
using transport::testing::TestClient;

// Gates that ".Wait" calls block on, opened by the test.
class Gates {
 public:
  void Wait(const std::string& name) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return open_.count(name) > 0; });
  }
  void Open(const std::string& name) {
    std::lock_guard lock(mu_);
    open_.insert(name);
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::set<std::string> open_;
};

// A gateway stand-in: compression byte, requests, responses.
class Peer {
 public:
  Peer(uint16_t port, bool compressed, const std::string& preamble = "", int receive_buffer = 0)
      : tcp_(port, receive_buffer), compressed_(compressed) {
    if (compressed_) {
      deflater_.emplace();
      inflater_.emplace();
    }
    tcp_.Send(preamble + std::string(1, compressed ? '\x01' : '\0'));
  }

  void Send(const std::string& records) {
    if (!compressed_) {
      tcp_.Send(records);
      return;
    }
    std::string out;
    deflater_->Write(records, out);
    deflater_->Flush(out);
    tcp_.Send(out);
  }

  // Sends records compressed and flushed, then tail as it is, in one write.
  void SendWithRawTail(const std::string& records, const std::string& tail) {
    std::string out;
    deflater_->Write(records, out);
    deflater_->Flush(out);
    tcp_.Send(out + tail);
  }

  // The next response, or none within timeout.
  std::optional<DecodedResponse> Next(std::chrono::milliseconds timeout = 5s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      DecodedResponse r;
      if (transport::testing::DecodeResponse(plain_, r)) return r;
      auto now = std::chrono::steady_clock::now();
      if (now >= end) return std::nullopt;
      std::string raw;
      if (!tcp_.Receive(raw, std::chrono::duration_cast<std::chrono::milliseconds>(end - now)))
        closed_ = true;
      if (compressed_) {
        std::string_view in(raw);
        while (!in.empty()) {
          if (inflater_->Inflate(in, plain_, 1 << 20)) return std::nullopt;
        }
      } else {
        plain_ += raw;
      }
      if (closed_ && raw.empty()) return std::nullopt;
    }
  }

  bool WaitClosed() { return closed_ || tcp_.WaitClosed(5s); }
  std::string LocalAddr() const { return tcp_.LocalAddr(); }

 private:
  TestClient tcp_;
  bool compressed_;
  bool closed_ = false;
  std::optional<encoding::flate::Deflater> deflater_;
  std::optional<encoding::flate::Inflater> inflater_;
  std::string plain_;
};

std::string Call(uint64_t id, const std::string& name, const std::string& payload = "") {
  return EncodeRequest(id, transport::testing::kCall, payload, name);
}

// The most handlers that counted themselves in at once.
class Occupancy {
 public:
  void Enter() {
    const int now = ++inside_;
    int seen = most_.load();
    while (now > seen && !most_.compare_exchange_weak(seen, now)) {
    }
  }
  void Leave() { --inside_; }
  int Most() const { return most_.load(); }

 private:
  std::atomic<int> inside_{0};
  std::atomic<int> most_{0};
};

class ServerTest : public ::testing::Test {
 protected:
  void StartServer(std::function<void(Server&)> configure = nullptr) {
    listener_ = std::make_shared<transport::CustomListener>();
    server_.Addr = "127.0.0.1:0";
    server_.Listener = listener_;
    server_.Codec = std::make_shared<transport::testing::TestCodec>();
    server_.LogError = [this](const std::string& line) {
      std::lock_guard lock(log_mu_);
      log_.push_back(line);
    };
    server_.Handler = [this](const std::string& client,
                             const transport::Value& request) -> transport::Value {
      const transport::dispatcherRequest* call = transport::AsDispatcherRequest(request);
      if (!call) throw transport::Panic("unsupported request type");
      const std::string payload = *call->Request.As<std::string>();
      const std::string& name = call->Name;
      if (name == ".Panic") throw std::runtime_error("boom");
      if (name == ".Wait") gates_.Wait(payload);
      if (name == ".Block") {
        runtime::BlockingRegion region;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(payload)));
      }
      if (name == ".Spin") {
        auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(payload));
        while (std::chrono::steady_clock::now() < until) {
        }
      }
      if (name == ".Who") return transport::Value::Of(client);
      if (name == ".Lend") {
        // Gives the slot back while it waits for its gate; a second guard
        // inside the first has nothing left to give.
        ReleasedSlot outer;
        ReleasedSlot inner;
        gates_.Wait(payload);
        return transport::Value::Of(std::string(outer.Released() ? "1" : "0") +
                                    (inner.Released() ? "1" : "0"));
      }
      if (name == ".Poll") {
        // Waits, parked, with its slot given back when it may be.
        ReleasedSlot released;
        if (released.Refused()) return transport::Value::Of(std::string("refused"));
        ParkUntilLetGo();
        return transport::Value::Of(std::string(released.Released() ? "lent" : "kept"));
      }
      if (name == ".Park") ParkUntilLetGo();
      if (name == ".Pause") {
        runtime::SleepUntil(std::chrono::steady_clock::now() +
                            std::chrono::microseconds(std::stoi(payload)));
      }
      if (name == ".Hold") {
        slots_.Enter();
        ParkUntilLetGo();
        slots_.Leave();
      }
      if (name == ".LendBriefly") {
        // Counts itself among the slot holders only while it holds one.
        auto pause = [](int us) {
          runtime::SleepUntil(std::chrono::steady_clock::now() + std::chrono::microseconds(us));
        };
        slots_.Enter();
        pause(100);
        slots_.Leave();
        {
          ReleasedSlot released;
          pause(300);
        }
        slots_.Enter();
        pause(100);
        slots_.Leave();
      }
      return transport::Value::Of(payload);
    };
    if (configure) configure(server_);
    ASSERT_FALSE(server_.Start());
    port_ = transport::testing::PortOf(*listener_);
  }

  void TearDown() override {
    let_go_ = true;
    server_.Stop();
  }

  // Parks the calling handler's task, not its thread, until let_go_.
  void ParkUntilLetGo() {
    while (!let_go_.load())
      runtime::SleepUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(1));
  }
  // The responses of peer until none comes for quiet, by their text.
  static std::map<std::string, int> Drain(Peer& peer, std::chrono::milliseconds quiet) {
    std::map<std::string, int> seen;
    while (auto r = peer.Next(quiet)) ++seen[r->has_response ? r->response : "error " + r->error];
    return seen;
  }

  std::vector<std::string> Log() {
    std::lock_guard lock(log_mu_);
    return log_;
  }
  bool LogHas(const std::string& part) {
    for (int i = 0; i < 200; ++i) {
      for (const auto& l : Log()) {
        if (l.find(part) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  std::string ServerAddr() const { return server_.Addr; }

  Server server_;
  std::shared_ptr<transport::CustomListener> listener_;
  uint16_t port_ = 0;
  Gates gates_;
  Occupancy slots_;
  std::atomic<bool> let_go_{false};
  std::mutex log_mu_;
  std::vector<std::string> log_;
};

TEST_F(ServerTest, AnswersPlainAndCompressedStreams) {
  StartServer();
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    Peer peer(port_, compressed);
    peer.Send(Call(1, ".Echo", "a") + Call(2, ".Echo", std::string(100000, 'b')) +
              Call(3, ".Echo", "c"));
    std::map<uint64_t, std::string> got;
    for (int i = 0; i < 3; ++i) {
      auto r = peer.Next();
      ASSERT_TRUE(r);
      EXPECT_EQ(r->error, "");
      got[r->id] = r->response;
    }
    EXPECT_EQ(got[1], "a");
    EXPECT_EQ(got[2].size(), 100000u);
    EXPECT_EQ(got[3], "c");
  }
  transport::ConnStatsSnapshot s = server_.Stats.Snapshot();
  EXPECT_EQ(s.RPCCalls, 6u);
  EXPECT_EQ(s.FuncCallStats[".Echo"], 6u);
  EXPECT_EQ(s.AcceptCalls, 2u);
  EXPECT_GT(s.BytesRead, 0u);
  EXPECT_GT(s.BytesWritten, 0u);
  EXPECT_GT(s.ReadCalls, 0u);
  EXPECT_GT(s.WriteCalls, 0u);
}

TEST_F(ServerTest, ResponsesLeaveInCompletionOrder) {
  StartServer();
  Peer peer(port_, false);
  peer.Send(Call(1, ".Wait", "first") + Call(2, ".Echo", "second"));
  auto r = peer.Next();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, 2u);
  gates_.Open("first");
  r = peer.Next();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, 1u);
  EXPECT_EQ(r->response, "first");
}

TEST_F(ServerTest, RequestWithIDZeroRunsWithoutReply) {
  StartServer();
  Peer peer(port_, false);
  peer.Send(Call(0, ".Echo", "quiet") + Call(7, ".Echo", "loud"));
  auto r = peer.Next();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, 7u);
  EXPECT_FALSE(peer.Next(200ms));
  transport::ConnStatsSnapshot s = server_.Stats.Snapshot();
  EXPECT_EQ(s.FuncCallStats[".Echo"], 2u);
  EXPECT_EQ(s.RPCCalls, 1u);
}

TEST_F(ServerTest, HandlerFaultIsAnsweredAndTheConnectionKept) {
  StartServer();
  Peer peer(port_, true);
  peer.Send(Call(1, ".Panic"));
  auto r = peer.Next();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_response);
  EXPECT_THAT(r->error, StartsWith("Panic occured: boom\nStack trace: "));
  EXPECT_GT(r->error.size(), std::string("Panic occured: boom\nStack trace: ").size());
  EXPECT_TRUE(LogHas("quobe.Server: [" + peer.LocalAddr() + "]->[" + ServerAddr() +
                     "]. Panic occured: boom"))
      << "without a hook the client address is the peer's address with its port";
  peer.Send(Call(2, ".Echo", "still here"));
  r = peer.Next();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->response, "still here");
}

TEST_F(ServerTest, PayloadThatIsNoDispatcherRequestGetsTheHandlersErrorAndIsNotCounted) {
  StartServer();
  Peer peer(port_, false);
  peer.Send(EncodeRequest(1, transport::testing::kText, "x") +
            EncodeRequest(2, transport::testing::kNone));
  for (int i = 0; i < 2; ++i) {
    auto r = peer.Next();
    ASSERT_TRUE(r);
    EXPECT_THAT(r->error, HasSubstr("unsupported request type"));
  }
  EXPECT_TRUE(server_.Stats.Snapshot().FuncCallStats.empty());
}

TEST_F(ServerTest, UndecodableRequestClosesOnlyItsConnection) {
  StartServer();
  Peer bad(port_, false);
  Peer good(port_, false);
  bad.Send(EncodeRequest(1, transport::testing::kUnknown));
  EXPECT_TRUE(bad.WaitClosed());
  EXPECT_TRUE(
      LogHas("]->[" + ServerAddr() + "]. Cannot decode request: [gob: name not registered"));
  good.Send(Call(1, ".Echo", "fine"));
  auto r = good.Next();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->response, "fine");
}

// The bytes inflated ahead of a corrupt tail still carry a request, which
// must run before the inflate error ends the connection, as it would in a
// reader that hands out what it decoded before failing.
TEST_F(ServerTest, RequestAheadOfCorruptCompressedDataRuns) {
  StartServer();
  Peer peer(port_, true);
  peer.SendWithRawTail(Call(1, ".Echo", "first"), std::string("\x04\xff\xff\xff\xff\xff", 6));
  EXPECT_TRUE(peer.WaitClosed());
  EXPECT_TRUE(LogHas("]->[" + ServerAddr() + "]. Cannot decode request: [flate: corrupt input"));
  bool ran = false;
  for (int i = 0; i < 200 && !ran; ++i) {
    ran = server_.Stats.Snapshot().FuncCallStats.contains(".Echo");
    if (!ran) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(ran);
}

TEST_F(ServerTest, ClientClosingItsStreamLogsNothing) {
  StartServer();
  {
    Peer peer(port_, false);
    peer.Send(Call(1, ".Echo", "x").substr(0, 5));  // closed inside a record
  }
  { Peer peer(port_, true); }
  std::this_thread::sleep_for(200ms);
  EXPECT_THAT(Log(), ::testing::IsEmpty());
}

TEST_F(ServerTest, ConcurrencyLimitIsSharedByAllConnections) {
  StartServer([](Server& s) { s.Concurrency = 1; });
  Peer a(port_, false);
  Peer b(port_, false);
  a.Send(Call(1, ".Wait", "a"));
  std::this_thread::sleep_for(100ms);
  b.Send(Call(1, ".Echo", "b"));
  EXPECT_FALSE(b.Next(300ms)) << "the one slot is held by a's call";
  gates_.Open("a");
  auto ra = a.Next();
  auto rb = b.Next();
  ASSERT_TRUE(ra);
  ASSERT_TRUE(rb);
  EXPECT_EQ(rb->response, "b");
}

TEST_F(ServerTest, ReleasedSlotLetsOtherCallsRunWhileItsHandlerWaits) {
  StartServer([](Server& s) { s.Concurrency = 1; });
  Peer a(port_, false);
  Peer b(port_, false);
  a.Send(Call(1, ".Lend", "a"));
  b.Send(Call(1, ".Echo", "b"));
  auto rb = b.Next();
  ASSERT_TRUE(rb) << "a's handler gave the one slot back while it waits";
  EXPECT_EQ(rb->response, "b");
  gates_.Open("a");
  auto ra = a.Next();
  ASSERT_TRUE(ra);
  EXPECT_EQ(ra->response, "10") << "the outer guard released the slot, the inner one nothing";
  // The slot came back whole: one call at a time again.
  b.Send(Call(2, ".Wait", "b2"));
  std::this_thread::sleep_for(100ms);
  a.Send(Call(2, ".Echo", "a2"));
  EXPECT_FALSE(a.Next(300ms));
  gates_.Open("b2");
  ASSERT_TRUE(b.Next());
  ASSERT_TRUE(a.Next());
}

TEST_F(ServerTest, HandlerTakesASlotAgainBeforeItGoesOn) {
  StartServer([](Server& s) { s.Concurrency = 1; });
  Peer a(port_, false);
  Peer b(port_, false);
  a.Send(Call(1, ".Lend", "a"));
  std::this_thread::sleep_for(100ms);
  b.Send(Call(1, ".Wait", "b"));  // takes the slot a gave back
  std::this_thread::sleep_for(100ms);
  gates_.Open("a");
  EXPECT_FALSE(a.Next(300ms)) << "a's handler waits for the slot b holds";
  gates_.Open("b");
  ASSERT_TRUE(b.Next());
  auto ra = a.Next();
  ASSERT_TRUE(ra);
  EXPECT_EQ(ra->response, "10");
}

TEST_F(ServerTest, StopWaitsForAHandlerWhoseSlotIsReleased) {
  StartServer();
  Peer a(port_, false);
  a.Send(Call(1, ".Lend", "a"));
  std::this_thread::sleep_for(100ms);
  auto stopped = std::async(std::launch::async, [this] { server_.Stop(); });
  EXPECT_EQ(stopped.wait_for(300ms), std::future_status::timeout);
  gates_.Open("a");
  EXPECT_EQ(stopped.wait_for(5s), std::future_status::ready);
}

// Many handlers give their slots back and take them again at once, often
// finding every slot taken: at no time do more of them hold one than the
// limit allows, and every call is answered.
TEST_F(ServerTest, ReleasedSlotsKeepTheLimitUnderContention) {
  constexpr int kConcurrency = 2;
  constexpr int kPeers = 8;
  constexpr uint64_t kCalls = 40;
  StartServer([](Server& s) { s.Concurrency = kConcurrency; });
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < kPeers; ++i) peers.push_back(std::make_unique<Peer>(port_, i % 2 == 1));
  for (auto& p : peers) {
    std::string burst;
    for (uint64_t id = 1; id <= kCalls; ++id) burst += Call(id, ".LendBriefly", "x");
    p->Send(burst);
  }
  for (std::size_t i = 0; i < peers.size(); ++i) {
    for (uint64_t n = 0; n < kCalls; ++n) ASSERT_TRUE(peers[i]->Next()) << "peer " << i;
  }
  EXPECT_LE(slots_.Most(), kConcurrency);
  EXPECT_GT(slots_.Most(), 0);
}

// A client that sends polls without waiting for their answers has only
// its share of slots lent: the polls beyond it are refused at once, while
// another connection's polls still wait with their slots given back.
TEST_F(ServerTest, OneConnectionHasOnlyItsShareOfSlotsGivenBack) {
  StartServer();
  constexpr uint64_t kBeyond = 8;
  Peer flood(port_, false);
  std::string polls;
  for (uint64_t id = 1; id <= kLentSlotsPerConnection + kBeyond; ++id) polls += Call(id, ".Poll");
  flood.Send(polls);
  EXPECT_EQ(Drain(flood, 300ms), (std::map<std::string, int>{{"refused", kBeyond}}));
  Peer other(port_, false);
  other.Send(Call(1, ".Poll"));
  EXPECT_FALSE(other.Next(200ms)) << "its poll waits";

  let_go_ = true;
  EXPECT_EQ(Drain(flood, 1s), (std::map<std::string, int>{{"lent", kLentSlotsPerConnection}}));
  EXPECT_EQ(Drain(other, 1s), (std::map<std::string, int>{{"lent", 1}}));
}

// A client that sends calls without waiting for their answers has only
// so many running; the rest wait unread, and other connections are served
// meanwhile.
TEST_F(ServerTest, OneConnectionRunsOnlyItsShareOfRequests) {
  constexpr int kShare = static_cast<int>(kMaxRequestsPerConnection);
  constexpr uint64_t kCalls = kShare + 44;
  StartServer();
  Peer flood(port_, false);
  std::string calls;
  for (uint64_t id = 1; id <= kCalls; ++id) calls += Call(id, ".Hold", "held");
  flood.Send(calls);
  for (int i = 0; i < 500 && slots_.Most() < kShare; ++i) std::this_thread::sleep_for(10ms);
  Peer other(port_, false);
  other.Send(Call(1, ".Echo", "served"));
  auto r = other.Next();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->response, "served");
  EXPECT_EQ(slots_.Most(), kShare);

  let_go_ = true;
  EXPECT_EQ(Drain(flood, 1s), (std::map<std::string, int>{{"held", kCalls}}));
}

// Many connections pipeline far beyond their share of brief calls, each
// of which parks for a moment: the readers stop at the share and go on as
// calls end, again and again, and no wake-up is lost (every call is
// answered within its deadline: a reader that missed its wake-up would
// never go on; the deadline leaves room for a sanitizer build under load).
TEST_F(ServerTest, StressCallsBeyondTheShareOfEachConnectionAreAllAnswered) {
  constexpr int kPeers = 4;
  constexpr uint64_t kCalls = 800;
  StartServer();
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < kPeers; ++i) peers.push_back(std::make_unique<Peer>(port_, i % 2 == 1));
  for (int i = 0; i < kPeers; ++i) {
    std::string calls;
    for (uint64_t id = 1; id <= kCalls; ++id)
      calls += Call(id, ".Pause", std::to_string(20 + (id * 37 + i) % 200));
    peers[i]->Send(calls);
  }
  for (int i = 0; i < kPeers; ++i) {
    for (uint64_t n = 0; n < kCalls; ++n) ASSERT_TRUE(peers[i]->Next(10s)) << "peer " << i;
  }
}

// The connections of one tenant together have only its share of the
// server's slots lent, however many connections they open; the polls
// beyond are refused at once, and another tenant's polls still wait with
// their slots given back.
TEST_F(ServerTest, OneTenantHasOnlyItsShareOfSlotsGivenBack) {
  constexpr int kConcurrency = 128;
  constexpr std::size_t kShare = kConcurrency / kLentSlotsTenantShare;
  static_assert(kShare == 2 * kLentSlotsPerConnection);
  StartServer([](Server& s) {
    s.Concurrency = kConcurrency;
    s.OnConnect = transport::NewProtocolHandshake(base::Duration());
    s.Tenant = [](const std::string& client) { return client.substr(0, client.find('-')); };
  });
  std::string polls;
  for (uint64_t id = 1; id <= kLentSlotsPerConnection; ++id) polls += Call(id, ".Poll");
  auto named = [](const std::string& id) {
    return "proto2" + std::string(1, static_cast<char>(id.size())) + id;
  };
  std::vector<std::unique_ptr<Peer>> first;
  for (const char* id : {"a-1", "a-2"}) {
    first.push_back(std::make_unique<Peer>(port_, false, named(id)));
    first.back()->Send(polls);
  }
  // Let their polls park.
  std::this_thread::sleep_for(300ms);
  Peer third(port_, false, named("a-3"));
  third.Send(polls);
  EXPECT_EQ(Drain(third, 300ms),
            (std::map<std::string, int>{{"refused", kLentSlotsPerConnection}}));
  Peer other(port_, false, named("b-1"));
  other.Send(Call(1, ".Poll"));
  EXPECT_FALSE(other.Next(200ms)) << "another tenant's poll waits";

  let_go_ = true;
  for (auto& p : first) {
    EXPECT_EQ(Drain(*p, 1s), (std::map<std::string, int>{{"lent", kLentSlotsPerConnection}}));
  }
  EXPECT_EQ(Drain(other, 1s), (std::map<std::string, int>{{"lent", 1}}));
}

// Over all connections no more slots are lent than the server has; a
// handler beyond that waits in its slot, and slots stay free for others.
TEST_F(ServerTest, ServerLendsNoMoreSlotsThanItHas) {
  StartServer([](Server& s) { s.Concurrency = 4; });
  Peer first(port_, false);
  first.Send(Call(1, ".Poll") + Call(2, ".Poll") + Call(3, ".Poll"));
  std::this_thread::sleep_for(100ms);
  Peer second(port_, false);
  second.Send(Call(1, ".Poll") + Call(2, ".Poll") + Call(3, ".Poll"));
  std::this_thread::sleep_for(100ms);
  Peer third(port_, false);
  third.Send(Call(1, ".Echo", "free"));
  auto r = third.Next();
  ASSERT_TRUE(r) << "two slots are held, two free";
  EXPECT_EQ(r->response, "free");

  let_go_ = true;
  EXPECT_EQ(Drain(first, 1s), (std::map<std::string, int>{{"lent", 3}}));
  EXPECT_EQ(Drain(second, 1s), (std::map<std::string, int>{{"kept", 2}, {"lent", 1}}));
}

// A process out of mappings cannot make a stack for a new task: each
// request that needs one fails with an error of its own, the requests that
// found a pooled stack run, and the connections and server go on. Earlier
// work leaves done stacks in the pools, so connections, each with its
// share of parked calls, are added until new stacks are wanted.
TEST_F(ServerTest, RequestWithoutATaskStackFailsAlone) {
  constexpr char kNoStack[] = "Cannot run request: no stack could be made for its task";
  constexpr uint64_t kShare = kMaxRequestsPerConnection;
  StartServer();
  struct FailingStacks {
    FailingStacks() {
      runtime::SetStackMapForTesting([](std::size_t) -> void* {
        errno = ENOMEM;
        return MAP_FAILED;
      });
    }
    ~FailingStacks() { runtime::SetStackMapForTesting(nullptr); }
  };
  const std::string failed = std::string("error ") + kNoStack;
  std::vector<std::unique_ptr<Peer>> peers;
  std::map<std::string, int> answers;
  {
    FailingStacks failing;
    while (answers[failed] == 0 && peers.size() < 30) {
      peers.push_back(std::make_unique<Peer>(port_, peers.size() % 2 == 1));
      std::string calls;
      for (uint64_t id = 1; id <= kShare; ++id) calls += Call(id, ".Park", "parked");
      peers.back()->Send(calls);
      for (const auto& [text, n] : Drain(*peers.back(), 300ms)) answers[text] += n;
    }
  }
  EXPECT_GT(answers[failed], 0);
  EXPECT_EQ(answers.size(), 1u) << "only failures before the parked calls go on";
  EXPECT_TRUE(LogHas("]->[" + ServerAddr() + "]. " + kNoStack));

  let_go_ = true;
  for (auto& p : peers) {
    for (const auto& [text, n] : Drain(*p, 1s)) answers[text] += n;
  }
  EXPECT_EQ(answers[failed] + answers["parked"], static_cast<int>(kShare * peers.size()));
  EXPECT_EQ(answers.size(), 2u) << ::testing::PrintToString(answers);
  peers.back()->Send(Call(kShare + 1, ".Echo", "after"));
  auto r = peers.back()->Next();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->response, "after");
}

TEST(ReleasedSlot, OutsideARequestHandlerGivesNothingBack) {
  ReleasedSlot released;
  EXPECT_FALSE(released.Released());
}

// A handler that waits in a blocking region or hogs its thread for 300 ms
// shares its I/O loop with other connections: their calls are answered
// meanwhile, each well before it ends. (The bound leaves room for a
// loaded test machine; a held-up call would wait for the slow one.)
TEST_F(ServerTest, SlowHandlerDoesNotHoldUpTheOtherConnectionsOfItsLoop) {
  for (const char* slow : {".Block", ".Spin"}) {
    SCOPED_TRACE(slow);
    StartServer();
    // Connections go to the loops in turn: with two per loop, the slow
    // call's connection shares its loop with another.
    std::vector<std::unique_ptr<Peer>> peers;
    for (std::size_t i = 0; i < 2 * runtime::Scheduler::Default().Processors(); ++i)
      peers.push_back(std::make_unique<Peer>(port_, false));
    for (auto& p : peers) {
      p->Send(Call(1, ".Echo", "warm"));
      ASSERT_TRUE(p->Next());
    }
    peers[0]->Send(Call(2, slow, "300"));
    std::this_thread::sleep_for(5ms);
    for (std::size_t i = 1; i < peers.size(); ++i) {
      const auto sent = std::chrono::steady_clock::now();
      peers[i]->Send(Call(2, ".Echo", "fast"));
      auto r = peers[i]->Next();
      ASSERT_TRUE(r);
      EXPECT_EQ(r->response, "fast");
      EXPECT_LT(std::chrono::steady_clock::now() - sent, 50ms) << "connection " << i;
    }
    auto r = peers[0]->Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->response, "300");
    server_.Stop();
  }
}

TEST_F(ServerTest, PositiveFlushDelayHoldsResponsesUntilItExpires) {
  StartServer([](Server& s) { s.FlushDelay = base::Duration(300ms); });
  Peer peer(port_, false);
  auto start = std::chrono::steady_clock::now();
  peer.Send(Call(1, ".Echo", "late"));
  auto r = peer.Next();
  ASSERT_TRUE(r);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
}

TEST_F(ServerTest, PreambleNamesTheClient) {
  StartServer([](Server& s) { s.OnConnect = transport::NewProtocolHandshake(base::Duration()); });
  struct Case {
    const char* name;
    std::string preamble;
    bool want_peer_addr;
    std::string want;
  };
  for (const Case& c : {Case{"identifier", std::string("proto2\x03gw1"), false, "gw1"},
                        Case{"empty identifier", std::string("proto2\0", 7), true, ""},
                        Case{"no preamble", "", false, "127.0.0.1"}}) {
    SCOPED_TRACE(c.name);
    Peer peer(port_, false, c.preamble);
    peer.Send(Call(1, ".Who"));
    auto r = peer.Next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->response, c.want_peer_addr ? peer.LocalAddr() : c.want);
  }
}

TEST_F(ServerTest, HookFailureIsLoggedAndClosesTheConnection) {
  StartServer([](Server& s) { s.OnConnect = transport::NewProtocolHandshake(base::Duration()); });
  TestClient silent(port_);
  EXPECT_TRUE(silent.WaitClosed(3s));
  EXPECT_TRUE(LogHas("quobe.Server: []->[" + ServerAddr() + "]. OnConnect error: [i/o timeout]"));
}

TEST_F(ServerTest, IdleClientIsDisconnectedQuietly) {
  StartServer(
      [](Server& s) { s.OnConnect = transport::NewProtocolHandshake(base::Duration(300ms)); });
  Peer peer(port_, false);
  peer.Send(Call(1, ".Echo", "x"));
  ASSERT_TRUE(peer.Next());
  EXPECT_TRUE(peer.WaitClosed());
  EXPECT_THAT(Log(), ::testing::IsEmpty());
}

// A client that stops reading leaves its requests with nowhere to put
// their answers: they park, give their slots back, and other connections
// are served meanwhile; once it has taken nothing for the bound it is
// disconnected, with one line.
TEST_F(ServerTest, ClientThatStopsReadingHoldsNoSlotAndIsDisconnectedOnce) {
  StartServer([](Server& s) {
    s.Concurrency = 2;
    s.PendingResponses = 1;
    s.AnswersNotTakenLimit = base::Duration(2s);
  });
  const std::string big(1 << 20, 'x');
  auto hog = std::make_unique<Peer>(port_, false, "", 64 << 10);
  std::string burst;
  for (uint64_t id = 1; id <= 12; ++id) burst += Call(id, ".Echo", big);
  // Sent from a side thread: the socket buffers fill on this side too.
  std::thread sender([&] { hog->Send(burst); });
  // Wait until the hog's answers stop going out: its writer is stuck and
  // its requests wait behind the full queue.
  uint64_t written = 0;
  for (int i = 0, still = 0; i < 100 && still < 5; ++i) {
    std::this_thread::sleep_for(100ms);
    uint64_t now = server_.Stats.Snapshot().RPCCalls;
    still = now == written && now > 0 ? still + 1 : 0;
    written = now;
  }
  Peer other(port_, false);
  other.Send(Call(1, ".Echo", "served"));
  auto r = other.Next(1s);
  ASSERT_TRUE(r) << "the waiting answers hold no slot";
  EXPECT_EQ(r->response, "served");

  EXPECT_TRUE(LogHas("Closing the connection: the client has taken none of its answers for 2s"));
  sender.join();
  hog.reset();
  std::this_thread::sleep_for(200ms);
  int lines = 0;
  for (const auto& l : Log()) lines += l.find("has taken none") != std::string::npos;
  EXPECT_EQ(lines, 1);
  other.Send(Call(2, ".Echo", "again"));
  r = other.Next();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->response, "again");
}

// While calls wait for a slot and none starts, the server reports itself
// starved once that has lasted kStarvedAfter, and no longer once calls run
// again; a server that is merely busy or idle is not.
TEST_F(ServerTest, StarvedOnlyWhileWaitingCallsCannotStart) {
  StartServer([](Server& s) { s.Concurrency = 1; });
  EXPECT_FALSE(server_.Starved()) << "idle";
  Peer holder(port_, false);
  holder.Send(Call(1, ".Hold"));
  for (int i = 0; i < 500 && slots_.Most() < 1; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(kStarvedAfter + 200ms);
  EXPECT_FALSE(server_.Starved()) << "every slot taken, nobody waiting";
  Peer waiting(port_, false);
  waiting.Send(Call(1, ".Echo", "late"));
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(server_.Starved());
  let_go_ = true;
  auto r = waiting.Next();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->response, "late");
  EXPECT_FALSE(server_.Starved());
}

TEST(Server, StartOnATakenPortFailsAndALaterStartSucceeds) {
  transport::CustomListener holder;
  ASSERT_FALSE(holder.Init("127.0.0.1:0"));
  std::string addr = "127.0.0.1:" + std::to_string(transport::testing::PortOf(holder));

  std::vector<std::string> log;
  Server server;
  server.Addr = addr;
  server.Codec = std::make_shared<transport::testing::TestCodec>();
  server.Handler = [](const std::string&, const transport::Value&) { return transport::Value(); };
  server.LogError = [&](const std::string& line) { log.push_back(line); };
  base::Error err = server.Start();
  ASSERT_TRUE(err);
  std::string want = "quobe.Server: [" + addr + "]. Cannot listen to: [listen tcp " + addr +
                     ": bind: address already in use]";
  EXPECT_EQ(err.Message(), want);
  EXPECT_EQ(log, std::vector<std::string>{want});

  holder.Close();
  // The listener's socket closes on its I/O thread.
  for (int i = 0; i < 100 && (err = server.Start()); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(err);
  server.Stop();
}

TEST(Server, StartWithoutHandlerAborts) {
  Server server;
  server.Codec = std::make_shared<transport::testing::TestCodec>();
  server.LogError = transport::NilErrorLogger;
  EXPECT_THROW(server.Start(), transport::Panic);
}

}  // namespace
}  // namespace norq::quobe::server
