// What a misbehaving or hostile gateway can send the real vorl-norq, from
// the Go flood tool: thousands of reload polls pipelined on one logged-in
// connection or spread over a pool of them, a stream of ever new type
// definitions, an enormous login key, compressed batches of huge calls and
// unfinished huge messages before any login, peers that never read, and
// thousands of connections at once. The process stays alive and within
// stated bounds of memory and threads, the flooding connections get clear
// answers or are closed, and other connections' Pings are answered within
// a second throughout.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing_control_plane_seed.h"
#include "testing_gateway_process.h"
#include "testing_master_store_seed.h"
#include "testing_serving_process.h"

namespace norq::e2e {
namespace {

using namespace std::chrono_literals;

const std::string kOrg = ProcessObjectID("f10d", 1);
constexpr char kTooManyPolls[] = "too many reload polls waiting on this connection";

// What the process holds: resident memory and kernel mappings.
struct Usage {
  long rss_kib = 0;
  long maps = 0;
  long threads = 0;
};

Usage UsageOf(pid_t pid) {
  Usage u;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) u.rss_kib = std::stol(line.substr(6));
    if (line.rfind("Threads:", 0) == 0) u.threads = std::stol(line.substr(8));
  }
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) ++u.maps;
  return u;
}

// The CPUs this process may run on, which the server it starts inherits
// and runs one processor for each.
long UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// The bounds an attack keeps to in this sanitizer build: threads (the
// server's own hundred at most, and two for each processor: its own and
// one whose request runs on after the processor was handed on), resident
// memory beyond what the process held before (of which AddressSanitizer's
// quarantine of freed memory alone may hold 256 MiB), and the slowest of
// the probes' Pings.
struct Ceilings {
  long threads = 100 + 2 * UsableCpus();
  long rss_kib = 384 * 1024;
  int ping_ms = 1000;
};

class FloodTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string redis = Env("NORQ_TEST_REDIS_ADDR");
    std::string missing;
    if (redis.empty() || !MasterStoreAvailable(false, &missing)) return;
    id_ = std::to_string(::getpid());
    seed_ = new ControlPlaneSeed(Env("NORQ_TEST_MONGO_URL"), redis, "norq_e2e_flood_" + id_);
    master_ = NewMasterStoreSeed(false, seed_, "flood").release();
    seeded_ = master_ != nullptr && master_->Organisation(kOrg, true);
    seed_->Redis({"SET", "vorl-admin-api-" + Key(),
                  R"({"UserData":{"org_id":")" + kOrg + R"(","id":"u1"}})", "EX", "600"});
  }
  static void TearDownTestSuite() {
    if (seed_) {
      seed_->Redis({"EVAL",
                    "for _,k in ipairs(redis.call('KEYS', ARGV[1])) do redis.call('DEL', k) end",
                    "0", "*" + kOrg.substr(0, 18) + "*"});
      seed_->Redis({"DEL", "vorl-admin-api-" + Key()});
    }
    delete master_;
    master_ = nullptr;
    delete seed_;
    seed_ = nullptr;
  }
  void SetUp() override {
    std::string missing;
    if (Env("NORQ_TEST_REDIS_ADDR").empty() || !MasterStoreAvailable(false, &missing)) {
      if (!Env("NORQ_TEST_REQUIRE_SERVICES").empty()) FAIL() << "test services are not set";
      GTEST_SKIP() << "NORQ_TEST_REDIS_ADDR is not set or " << missing;
    }
    if (!HaveFloodTool() || !HaveGateway()) GTEST_SKIP() << kNoGateway;
    ASSERT_TRUE(seeded_) << "seeding the master store failed";
    std::string config = ServerConfig(port_);
    config.resize(config.rfind(", \"analytics\""));
    config += R"(, "analytics": )" + master_->AnalyticsSection() + "}";
    process_ = std::make_unique<ServingProcess>(config);
    // Answered once the server serves, so the baselines below hold its
    // working set.
    ASSERT_EQ(Ping(), std::vector<std::string>{"1|bool:true||"}) << process_->Log();
  }

  static std::string Key() { return "e2e-flood-" + id_; }
  std::vector<std::string> Ping() {
    return RunGateway({"-addr", LoopbackAddr(port_), "-dial-wait", "60s", "1:.Ping"}).lines;
  }
  std::vector<std::string> Flood(std::vector<std::string> args) {
    args.insert(args.begin(), {"-addr", LoopbackAddr(port_)});
    GatewayProcess flood(FloodTool(), args);
    EXPECT_EQ(flood.Wait(), 0) << ::testing::PrintToString(flood.Lines());
    return flood.Lines();
  }

  // What an attack printed, and the process's usage before and at its
  // peak while it ran.
  struct Attack {
    std::vector<std::string> lines;
    Usage before;
    Usage peak;
  };
  // Runs the flood tool with args until it ends, sampling the process.
  Attack RunAttack(std::vector<std::string> args) {
    args.insert(args.begin(), {"-addr", LoopbackAddr(port_)});
    Attack a;
    a.before = a.peak = UsageOf(process_->Pid());
    GatewayProcess flood(FloodTool(), args);
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
      const Usage now = UsageOf(process_->Pid());
      a.peak.rss_kib = std::max(a.peak.rss_kib, now.rss_kib);
      a.peak.maps = std::max(a.peak.maps, now.maps);
      a.peak.threads = std::max(a.peak.threads, now.threads);
      const std::string line = flood.ReadLine(20ms);
      if (!line.empty()) a.lines.push_back(line);
      if (line.rfind("pings ", 0) == 0 || line.rfind("error: ", 0) == 0) break;
    }
    EXPECT_EQ(flood.Wait(), 0) << ::testing::PrintToString(a.lines);
    return a;
  }
  // The slowest probe's Ping of an attack, in milliseconds; -1 without one.
  static int SlowestPing(const Attack& a) {
    for (const std::string& line : a.lines) {
      std::istringstream in(line);
      std::string word;
      int pings = 0, slowest = -1;
      if (in >> word && word == "pings" && in >> pings >> word >> slowest && pings > 0)
        return slowest;
    }
    return -1;
  }
  // Checks a against c once it has ended.
  void ExpectWithinBounds(const Attack& a, Ceilings c = {}) {
    ASSERT_TRUE(process_->Running()) << process_->Log();
    EXPECT_LT(a.peak.threads, c.threads);
    EXPECT_LT(a.peak.rss_kib - a.before.rss_kib, c.rss_kib)
        << "from " << a.before.rss_kib << " KiB";
    const int slowest = SlowestPing(a);
    EXPECT_GE(slowest, 0) << ::testing::PrintToString(a.lines);
    EXPECT_LT(slowest, c.ping_ms) << "a Ping waited behind the attack";
    EXPECT_EQ(Ping(), std::vector<std::string>{"1|bool:true||"});
  }

  static std::string id_;
  static ControlPlaneSeed* seed_;
  static MasterStoreSeed* master_;
  static bool seeded_;
  const uint16_t port_ = FreePort();
  std::unique_ptr<ServingProcess> process_;
};

std::string FloodTest::id_;
ControlPlaneSeed* FloodTest::seed_ = nullptr;
MasterStoreSeed* FloodTest::master_ = nullptr;
bool FloodTest::seeded_ = false;

// Without bounds every pipelined poll would run at once and wait a second
// on a stack of its own: 20,000 polls took 5,700 threads, 39,000 of the
// kernel's 65,530 mappings and 1.5 GiB, and Pings of other connections
// waited seconds for a slot. With them the flooding connection has at most
// 256 requests running and 16 polls waiting, the polls beyond are refused
// at once, a reload notice waiting before the flood is answered by polls
// that waited (those of one round may all see it), and no refused poll
// takes it.
TEST_F(FloodTest, PipelinedReloadPollsLeaveTheServerAnsweringWithinBounds) {
  constexpr int kPolls = 20000;
  seed_->Redis({"SADD", "vorl-kesp-cachev5-aaa-reload." + kOrg + ".ungrouped", "notice"});
  const Usage before = UsageOf(process_->Pid());
  Usage peak = before;
  GatewayProcess flood(
      FloodTool(), {"-addr", LoopbackAddr(port_), "-mode", "polls", "-id", "flood-" + id_, "-key",
                    Key(), "-arg", kOrg, "-polls", std::to_string(kPolls), "-probes", "4"});
  std::vector<std::string> lines;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (std::chrono::steady_clock::now() < deadline) {
    const Usage now = UsageOf(process_->Pid());
    peak.rss_kib = std::max(peak.rss_kib, now.rss_kib);
    peak.maps = std::max(peak.maps, now.maps);
    peak.threads = std::max(peak.threads, now.threads);
    const std::string line = flood.ReadLine(20ms);
    if (!line.empty()) lines.push_back(line);
    if (line.rfind("pings ", 0) == 0 || line.rfind("error: ", 0) == 0) break;
  }
  EXPECT_EQ(flood.Wait(), 0);
  ASSERT_TRUE(process_->Running()) << process_->Log();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "login bool:true||");

  int waited = 0, refused = 0, notices = 0, others = 0, slowest_ping_ms = -1;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string word, answer;
    in >> word;
    if (word == "answer") {
      int n = 0;
      std::getline(in >> std::ws, answer);
      n = std::stoi(answer.substr(answer.rfind(' ') + 1));
      answer.resize(answer.rfind(' '));
      if (answer == "bool:false||") {
        waited += n;
      } else if (answer == "bool:true||") {
        notices += n;
      } else if (answer == std::string("<nil>|") + kTooManyPolls + "|") {
        refused += n;
      } else {
        others += n;
        ADD_FAILURE() << "unexpected answer " << answer;
      }
    } else if (word == "pings") {
      int pings = 0;
      in >> pings >> word >> slowest_ping_ms;
      EXPECT_GT(pings, 0);
    }
  }
  EXPECT_EQ(waited + notices + refused + others, kPolls) << ::testing::PrintToString(lines);
  EXPECT_GE(notices, 1);
  EXPECT_LE(notices, 16);
  EXPECT_EQ(seed_->Redis({"SCARD", "vorl-kesp-cachev5-aaa-reload." + kOrg + ".ungrouped"}), "0");
  EXPECT_GE(waited + notices, 16) << "every round of waiting polls is answered";
  EXPECT_GT(refused, kPolls / 2);
  // A Ping that waited for a slot behind the polls, or for a thread, took
  // seconds; under load a sanitizer build answers within a few hundred ms.
  EXPECT_GE(slowest_ping_ms, 0) << ::testing::PrintToString(lines);
  EXPECT_LT(slowest_ping_ms, 1000) << "a Ping waited behind the polls";

  // The stated bound, for this sanitizer build: the threads above, under
  // 8,000 more mappings (the stacks of the requests running and of the
  // threads' caches of done stacks) and under 384 MiB more resident, of
  // which AddressSanitizer's quarantine of freed memory alone may hold 256.
  EXPECT_LT(peak.threads, Ceilings{}.threads);
  EXPECT_LT(peak.maps - before.maps, 8000) << "from " << before.maps << " mappings";
  EXPECT_LT(peak.rss_kib - before.rss_kib, 384 * 1024) << "from " << before.rss_kib << " KiB";
  EXPECT_EQ(Ping(), std::vector<std::string>{"1|bool:true||"});
}

// Ever new record types make the stream's definitions grow without a
// value ever failing: once they pass their bound the connection is closed
// with a line that says why, and another connection, open across the
// flood, is answered before and after it.
TEST_F(FloodTest, TypeDefinitionFloodClosesOnlyItsConnection) {
  GatewayProcess other(
      {"-addr", LoopbackAddr(port_), "-repeat", "2", "-interval", "3s", "1:.Ping"});
  ASSERT_EQ(other.ReadLine().rfind("local ", 0), 0u);
  ASSERT_EQ(other.ReadLine(), "1|bool:true||");

  EXPECT_EQ(Flood({"-mode", "types", "-id", "types-" + id_, "-types", "2000", "-fields", "20"}),
            std::vector<std::string>{"closed"});
  EXPECT_FALSE(process_
                   ->WaitForLine({"quobe.Server: [types-" + id_ + "]->[:" + std::to_string(port_) +
                                  "]. Cannot decode request: [gob: type definitions of the stream "
                                  "take more than 65536 bytes]"})
                   .empty())
      << process_->Log();
  EXPECT_EQ(other.ReadLine(), "1|bool:true||");
  EXPECT_EQ(other.Wait(), 0);
  ASSERT_TRUE(process_->Running());
}

// A key beyond the bound of a login key is refused like any unknown key,
// without reaching Redis, and its connection goes on; one far beyond it
// makes a message larger than any a gateway sends before its login, which
// closes the connection with a line before the key is even decoded.
TEST_F(FloodTest, OversizedLoginKeyIsRefused) {
  {
    EXPECT_EQ(Flood({"-mode", "key", "-id", "key-" + id_, "-key-bytes", "2048"}),
              (std::vector<std::string>{"login bool:false||", "ping bool:true||"}));
    EXPECT_FALSE(process_
                     ->WaitForLine({"level=warn",
                                    "Refused a login key of 2048 bytes: keys are at "
                                    "most 1024 bytes"})
                     .empty())
        << process_->Log();
  }
  const std::string bytes = std::to_string(60 << 20);
  EXPECT_EQ(Flood({"-mode", "key", "-id", "huge-key-" + id_, "-key-bytes", bytes}),
            std::vector<std::string>{"closed"});
  EXPECT_FALSE(process_
                   ->WaitForLine({"quobe.Server: [huge-key-" + id_ + "]",
                                  "Cannot decode request: "
                                  "[gob: invalid message length",
                                  "exceeds the limit of 16384 bytes]"})
                   .empty())
      << process_->Log();
  EXPECT_EQ(Ping(), std::vector<std::string>{"1|bool:true||"});
}

// 24 calls of a million empty texts each compress to about 25 KB; before
// any login each is far beyond the largest message a stranger may send, so
// every connection is closed at its first one, none is decoded, and the
// process holds nothing of them.
TEST_F(FloodTest, CompressedBatchesOfHugeCallsBeforeLoginAreNotDecoded) {
  const Attack a = RunAttack({"-mode", "amplify", "-id", "amp-" + id_, "-conns", "4", "-calls",
                              "24", "-elems", "1000000", "-hold", "5s"});
  EXPECT_EQ(a.lines.front(), "closed 4 of 4") << ::testing::PrintToString(a.lines);
  ExpectWithinBounds(a);
  EXPECT_LT(a.peak.rss_kib - a.before.rss_kib, 64 * 1024);
}

// Connections that send Pings and never read fill their queues of answers;
// the answers that find no room wait parked, with their slots given back,
// so no thread is held and a new connection's Ping is answered at once.
// (Until the kernel's buffers fill, these peers are a flood of Pings that
// this build answers at a fraction of an optimised one's rate; eight keep
// the probes' Pings within their second on two shared processors.)
TEST_F(FloodTest, PeersThatNeverReadHoldNoThreads) {
  const Attack a = RunAttack(
      {"-mode", "noread", "-id", "noread-" + id_, "-conns", "8", "-calls", "40000", "-hold", "8s"});
  ExpectWithinBounds(a);
}

// A compressed message of 64 MiB of zeros costs 65 KB on the wire; one
// begun before any login is refused at its byte count, so none of it is
// kept.
TEST_F(FloodTest, UnfinishedHugeMessagesCloseTheirConnections) {
  const Attack a = RunAttack({"-mode", "unfinished", "-id", "open-" + id_, "-conns", "4", "-bytes",
                              std::to_string(64 << 20), "-hold", "5s"});
  EXPECT_EQ(a.lines.front(), "closed 4 of 4") << ::testing::PrintToString(a.lines);
  ExpectWithinBounds(a);
  EXPECT_LT(a.peak.rss_kib - a.before.rss_kib, 64 * 1024);
}

// Strangers' unfinished messages, each within a stranger's bound, are
// bounded together: 4,400 connections that each leave 16,000 bytes open
// would hold 70 MB; those beyond the 64 MiB all strangers may hold are
// closed, each with a line. (What each connection holds besides, its read
// buffer and decompressor, about 150 KiB in this build, is the cost of the
// connection itself, which max_connections bounds.)
TEST_F(FloodTest, UnfinishedMessagesOfManyStrangersAreBoundedTogether) {
  constexpr int kConns = 4400;
  constexpr int kWithin = (64 << 20) / 16000;
  const Attack a = RunAttack({"-mode", "unfinished", "-id", "many-open-" + id_, "-conns",
                              std::to_string(kConns), "-bytes", "16000", "-hold", "5s"});
  ASSERT_FALSE(a.lines.empty());
  int closed = -1;
  std::istringstream(a.lines.front().substr(7)) >> closed;
  EXPECT_GE(closed, kConns - kWithin) << a.lines.front();
  EXPECT_LT(closed, kConns / 2) << a.lines.front();
  EXPECT_FALSE(process_->WaitForLine({"Closing the connection: its unfinished messages"}).empty())
      << process_->Log();
  ExpectWithinBounds(a, {.rss_kib = 1024 * 1024});
}

// Three thousand connections at once, each with a Ping, cost their sockets
// and buffers (about 110 KiB each in this build) but no thread each, and
// the accepts of their backlog leave the Pings of others their turn.
TEST_F(FloodTest, ThreeThousandConnectionsAtOnceAreAnswered) {
  const Attack a =
      RunAttack({"-mode", "conns", "-id", "conns-" + id_, "-conns", "3000", "-hold", "2s"});
  EXPECT_EQ(a.lines.front(), "answered 3000 of 3000") << ::testing::PrintToString(a.lines);
  ExpectWithinBounds(a, {.rss_kib = 640 * 1024});
}

// One organisation's client over many connections of its pool, each within
// its own share of waiting polls and each sending its polls 20 ms apart
// (the whole pool's within one pause), has no more than the
// organisation's share of the server's slots lent (a quarter of 8192,
// fewer than its 2,560 polls): the polls beyond are refused at once.
// The polls that do wait wake together and each then reads Redis, where
// those that find every pooled connection taken wait parked: threads stay
// the server's usual few, and the Pings of others are answered within a
// second.
TEST_F(FloodTest, PollsSpreadOverManyConnectionsOfOneOrganisationAreBounded) {
  constexpr int kConns = 160;
  constexpr int kPolls = 16;
  const Attack a =
      RunAttack({"-mode", "spread", "-id", "spread-" + id_, "-key", Key(), "-arg", kOrg, "-conns",
                 std::to_string(kConns), "-polls", std::to_string(kPolls), "-pace", "20ms"});
  ASSERT_FALSE(a.lines.empty());
  EXPECT_EQ(a.lines.front(), "login bool:true||");
  int waited = 0, refused = 0;
  for (const std::string& line : a.lines) {
    if (line.rfind("answer ", 0) != 0) continue;
    const int n = std::stoi(line.substr(line.rfind(' ') + 1));
    const std::string answer = line.substr(7, line.rfind(' ') - 7);
    if (answer == "bool:false||") {
      waited += n;
    } else if (answer == std::string("<nil>|") + kTooManyPolls + "|") {
      refused += n;
    } else {
      ADD_FAILURE() << "unexpected answer " << answer;
    }
  }
  EXPECT_EQ(waited + refused, kConns * kPolls) << ::testing::PrintToString(a.lines);
  EXPECT_GT(refused, 0) << "no connection is beyond its own share";
  ExpectWithinBounds(a, {.rss_kib = 768 * 1024});
}

// What a gateway sends once logged in passes the bounds on every
// connection of its pool, also on one that never logged in itself: here an
// analytics batch of 1,000 records, about a MiB.
TEST_F(FloodTest, AnalyticsBatchOnAPoolConnectionPasses) {
  EXPECT_EQ(Flood({"-mode", "batch", "-id", "batch-" + id_, "-key", Key(), "-arg", kOrg, "-records",
                   "1000"}),
            (std::vector<std::string>{"login bool:true||", "batch <nil>||"}));
}

}  // namespace
}  // namespace norq::e2e
