// The hybrid exporter against an in-process RPC server that serves the
// bridge's analytics functions with the connection preamble check, as the
// real endpoint does; the end-to-end case against a second vorl-norq
// process is in tests/e2e.
#include "analytics/ulvos/exporters/hybrid.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <re2/re2.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "analytics/analytics_record.h"
#include "analytics/analytics_record_aggregate.h"
#include "analytics/mcp_aggregate.h"
#include "analytics/ulvos/testing_log_capture.h"
#include "encoding/json/decode.h"
#include "quobe/dispatcher.h"
#include "quobe/server/server.h"
#include "quobe/server/testing_loopback_server.h"
#include "quobe/transport/protocol_handshake.h"
#include "quobe/transport/testing_net.h"

namespace norq::analytics::ulvos::exporters {
namespace {

using reflect::Dynamic;

// The remote bridge: Login accepts "key-1" (while accept is set), which
// binds "org-1", and "GetPolicies" refuses every other organisation as the
// bridge's access check does; every call is recorded with the client id
// the preamble announced.
class HybridBridge {
 public:
  // One received call. client is the id the handler got as its first argument; data is the second:
  // the key for Login, the organisation for GetPolicies, the JSON text for the purge functions.
  struct Call {
    std::string name, client, data;
  };

  // Handlers are registered before the server starts, and addr is set last from the listener's
  // port, so a test can connect as soon as the constructor returns.
  HybridBridge() {
    d_.AddFunc("Login", [this](const std::string& client, const std::string& key) {
      Record("Login", client, key);
      return accept && key == "key-1";
    });
    d_.AddFunc("GetPolicies", [this](const std::string& client, const std::string& org) {
      Record("GetPolicies", client, org);
      // The call is recorded before this wait, so a request the client gave up on still shows in
      // Calls.
      std::this_thread::sleep_for(policiesDelay.load());
      // The access check comes before policiesFail: "org-2" gets "Access Denied" even while
      // policies fail, and "org-1" alone can meet the other error. The exporter has to tell the
      // two errors apart.
      if (org != "org-1")
        return std::pair<std::string, base::Error>("", base::New("Access Denied"));
      if (policiesFail)
        return std::pair<std::string, base::Error>("", base::New("policies unavailable"));
      return std::pair<std::string, base::Error>("[]", base::Error());
    });
    // Answered but not recorded, so the call counts in the tests hold whether or not a client
    // pings.
    d_.AddFunc("Ping", [] { return true; });
    for (const char* name : {"PurgeAnalyticsData", "PurgeAnalyticsDataAggregated",
                             "PurgeAnalyticsDataMCPAggregated"}) {
      // name points at a string literal, so the captured pointer stays valid for as long as the
      // handler exists.
      d_.AddFunc(name, [this, name](const std::string& client, const std::string& data) {
        Record(name, client, data);
        return base::Error();
      });
    }
    listener_ = quobe::server::testing::UseLoopbackGobServer(server_);
    // Set before Start, so that the first connection already passes the preamble check.
    server_.OnConnect = quobe::transport::NewProtocolHandshake(base::Duration());
    server_.Handler = d_.NewHandlerFunc();
    // An error converts to true, so EXPECT_FALSE and ASSERT_FALSE on a base::Error mean success
    // here and in the tests below.
    EXPECT_FALSE(server_.Start());
    addr = "127.0.0.1:" + std::to_string(quobe::transport::testing::PortOf(*listener_));
  }
  // The handlers use mu_ and calls_, which are declared after server_ and therefore destroyed
  // before it. The server has to be stopped here, while both still exist.
  ~HybridBridge() { server_.Stop(); }

  // Returns a copy made under the lock, in the order the calls were recorded; an empty name
  // selects the calls of every recorded function.
  std::vector<Call> Calls(const std::string& name = "") const {
    std::lock_guard lock(mu_);
    std::vector<Call> out;
    for (const Call& c : calls_) {
      if (name.empty() || c.name == name) out.push_back(c);
    }
    return out;
  }

  std::string addr;
  // Atomic, like the two settings below, because tests change it while handlers may be reading it
  // on other threads.
  std::atomic<bool> accept{true};
  // A failure of the login's own policies, after the access check.
  std::atomic<bool> policiesFail{false};
  std::atomic<std::chrono::milliseconds> policiesDelay{std::chrono::milliseconds(0)};

 private:
  void Record(const std::string& name, const std::string& client, const std::string& data) {
    std::lock_guard lock(mu_);
    calls_.push_back({name, client, data});
  }

  quobe::Dispatcher d_;
  std::shared_ptr<quobe::transport::CustomListener> listener_;
  quobe::server::Server server_;
  // Guards calls_, which handlers append to while the test thread reads; mutable so that the const
  // Calls can lock it.
  mutable std::mutex mu_;
  std::vector<Call> calls_;
};

Dynamic HybridSettings(const std::string& addr, Dynamic::Object extra = {}) {
  extra["connection_string"] = Dynamic::Of(addr);
  extra["api_key"] = Dynamic::Of(std::string("key-1"));
  // emplace leaves an existing key alone, so a test that passes call_timeout 1 keeps 1 and the
  // others get 2. The address and key above are assigned instead and replace whatever extra held.
  extra.Items().emplace("call_timeout", Dynamic::Of(int64_t(2)));
  extra.Items().emplace("rpc_pool_size", Dynamic::Of(int64_t(3)));
  return Dynamic::Of(std::move(extra));
}

AnalyticsRecord HybridRecord(const std::string& org, const std::string& api, bool mcp = false) {
  AnalyticsRecord r;
  r.OrgID = org;
  r.APIID = api;
  r.ResponseCode = 200;
  // The current time, so tests of the aggregates check that the bucket is aligned rather than
  // compare with a fixed time.
  r.TimeStamp = base::Time::Now().UTC();
  r.MCPStats.IsMCP = mcp;
  r.MCPStats.JSONRPCMethod = mcp ? "tools/call" : "";
  return r;
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t CountOf(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// Tests need not wait out the back-off.
class HybridUlvoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = retryAndLog;
    // Runs op once and then up to retries_ more times, logging before each repeat but without
    // waiting. With retries_ at 3, an op that keeps failing runs four times and logs three
    // messages; with 0 it runs once and logs nothing.
    retryAndLog = [this](const std::function<base::Error()>& op, const std::string& message,
                         const ::norq::logger::Entry& log) {
      base::Error err = op();
      for (int i = 0; err && i < retries_; ++i) {
        log.Error(message);
        err = op();
      }
      return err;
    };
  }
  // The replacement captures this fixture, so leaving it in the global would let a later test call
  // into a destroyed object.
  void TearDown() override { retryAndLog = saved_; }

  // Repeats after the first attempt; 3 matches the limit of the real function. A test that wants
  // another number sets it before Init.
  int retries_ = 3;
  RetryFunc saved_;
  testing::LogCapture log_;
};

TEST_F(HybridUlvoTest, DefaultsReplaceOnlyZeroValues) {
  struct Case {
    HybridUlvoConf in;
    int64_t timeout, pool, aggregation;
  } cases[] = {
      {{}, 10, 5, 0},
      {[] {
         HybridUlvoConf c;
         c.CallTimeout = 3;
         c.RPCPoolSize = 2;
         c.Aggregated = true;
         return c;
       }(),
       3, 2, 60},
      {[] {
         HybridUlvoConf c;
         c.Aggregated = true;
         c.StoreAnalyticsPerMinute = true;
         return c;
       }(),
       10, 5, 1},
      {[] {
         // Per-minute storage without aggregated leaves aggregationTime at 0: the flag only
         // chooses between 60 and 1 once aggregation is on.
         HybridUlvoConf c;
         c.StoreAnalyticsPerMinute = true;
         return c;
       }(),
       10, 5, 0},
  };
  for (Case& c : cases) {
    c.in.CheckDefaults();
    EXPECT_EQ(c.in.CallTimeout, c.timeout);
    EXPECT_EQ(c.in.RPCPoolSize, c.pool);
    EXPECT_EQ(c.in.aggregationTime, c.aggregation);
  }
}

TEST_F(HybridUlvoTest, EmptyConnectionStringConnectsNowhere) {
  HybridUlvo w;
  base::Error err = w.Init(Dynamic::Of(Dynamic::Object{}));
  EXPECT_EQ(err.Message(), "empty connection_string");
  EXPECT_TRUE(log_.Has("Failed to decode configuration - no connection_string")) << log_.Text();
  // The absent message shows that the settings are checked before any connection is tried.
  EXPECT_FALSE(log_.Has("Connecting to Vorl NORQ...")) << log_.Text();
}

// The first bytes of every connection: "proto2", the id's length and a
// canonical version-4 UUID.
TEST_F(HybridUlvoTest, ConnectionsOpenWithThePreamble) {
  // A bare socket takes the place of the bridge, so the test sees the raw bytes the client writes
  // before any RPC traffic is understood.
  const int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still 0, so the system picks a free port; getsockname below writes the chosen one
  // back into sa.
  ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(lfd, 8), 0);
  socklen_t len = sizeof sa;
  ::getsockname(lfd, reinterpret_cast<sockaddr*>(&sa), &len);
  std::string got;
  std::thread peer([lfd, &got] {
    const int c = ::accept(lfd, nullptr, nullptr);
    char buf[64];
    // 43 bytes are 6 of "proto2", 1 for the length and 36 of the id. One read may return fewer,
    // hence the loop; if the stream ends early, the size assertion after the join reports it.
    while (c >= 0 && got.size() < 43) {
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    if (c >= 0) ::close(c);
  });
  // The peer accepts a single connection, so one attempt is enough.
  retries_ = 0;
  HybridUlvo w;
  // Init has to fail: the peer closes after the preamble without answering anything.
  EXPECT_TRUE(w.Init(HybridSettings(
      "127.0.0.1:" + std::to_string(ntohs(sa.sin_port)),
      {{"call_timeout", Dynamic::Of(int64_t(1))}, {"rpc_pool_size", Dynamic::Of(int64_t(1))}})));
  // got is written by the peer thread, so it may be read only after this join.
  peer.join();
  ::close(lfd);
  ASSERT_GE(got.size(), 43u);
  EXPECT_EQ(got.substr(0, 6), "proto2");
  // A UUID in text form has 32 hex digits and 4 hyphens, which makes 36. The pattern below also
  // fixes the version digit 4 and the variant digit, one of 8, 9, a or b.
  EXPECT_EQ(got[6], 36);
  EXPECT_TRUE(RE2::FullMatch(got.substr(7, 36),
                             "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))
      << got.substr(7, 36);
}

TEST_F(HybridUlvoTest, RawBatchTravelsAsOneJSONArray) {
  HybridBridge bridge;
  HybridUlvo w;
  ASSERT_FALSE(w.Init(HybridSettings(bridge.addr)));
  EXPECT_TRUE(log_.Has("Hybrid ulvo is enabled without TLS (use_ssl=false)")) << log_.Text();
  const size_t logins = bridge.Calls("Login").size();
  EXPECT_EQ(logins, 1u);

  // An empty batch has to return before it does anything: no further call reaches the bridge, not
  // even a login, and the log stays as it was.
  const std::string before = log_.Text();
  ASSERT_FALSE(w.WriteData(base::Context(), {}));
  EXPECT_EQ(bridge.Calls().size(), logins);
  EXPECT_EQ(log_.Text(), before);

  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(HybridRecord("org-1", "api-1")),
                                             Dynamic::Of(HybridRecord("org-1", "api-2"))}));
  auto purges = bridge.Calls("PurgeAnalyticsData");
  ASSERT_EQ(purges.size(), 1u);
  reflect::Slice<AnalyticsRecord> sent;
  ASSERT_FALSE(encoding::json::Unmarshal(purges[0].data, &sent)) << purges[0].data;
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].APIID, "api-1");
  EXPECT_EQ(sent[1].APIID, "api-2");
  // WriteData logs in again before it sends, so a delivered batch adds one login to the one from
  // Init.
  EXPECT_EQ(bridge.Calls("Login").size(), logins + 1);
  EXPECT_TRUE(log_.Has("Purged 2 records...")) << log_.Text();

  // One id for every connection of the client, another after a reconnect.
  std::set<std::string> ids;
  for (const auto& c : bridge.Calls()) ids.insert(c.client);
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids.begin()->size(), 36u);
  ASSERT_FALSE(w.Shutdown());
  EXPECT_TRUE(log_.Has("Shutting down...")) << log_.Text();
  EXPECT_TRUE(log_.Has("Ulvo shut down.")) << log_.Text();
  // Shutdown does not end the exporter for good: the next batch builds a new client, logs in and
  // is delivered under a new connection id.
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(HybridRecord("org-1", "api-3"))}));
  EXPECT_TRUE(log_.Has("Failed to connect to Vorl NORQ, retrying")) << log_.Text();
  purges = bridge.Calls("PurgeAnalyticsData");
  ASSERT_EQ(purges.size(), 2u);
  EXPECT_NE(purges[1].client, purges[0].client);
  EXPECT_EQ(purges[1].client.size(), 36u);
}

TEST_F(HybridUlvoTest, AggregatedBatches) {
  struct Case {
    const char* name;
    Dynamic::Object settings;
    std::vector<AnalyticsRecord> records;
    std::string aggregated;  // the aggregates' organisation keys, "" for "{}"
    // Used as a divisor below, so it may be 0 only where aggregated is empty and the bucket check
    // is skipped.
    int64_t bucketMinutes;
    bool mcp;
    // Records that were not sent: no bridge keeps them.
    bool unsent = false;
  } cases[] = {
      {"hourly",
       {{"aggregated", Dynamic::Of(true)}},
       {HybridRecord("org-1", "api-1"), HybridRecord("org-1", "api-2")},
       "org-1",
       60,
       false},
      {"per minute",
       {{"aggregated", Dynamic::Of(true)}, {"store_analytics_per_minute", Dynamic::Of(true)}},
       {HybridRecord("org-1", "api-1")},
       "org-1",
       1,
       false},
      {"no organisation",
       {{"aggregated", Dynamic::Of(true)}, {"enable_mcp_aggregation", Dynamic::Of(true)}},
       {HybridRecord("", "api-1")},
       "",
       0,
       false,
       true},
      {"mcp",
       {{"aggregated", Dynamic::Of(true)}, {"enable_mcp_aggregation", Dynamic::Of(true)}},
       {HybridRecord("org-1", "api-1"), HybridRecord("org-1", "mcp-api", true)},
       "org-1",
       60,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HybridBridge bridge;
    HybridUlvo w;
    ASSERT_FALSE(w.Init(HybridSettings(bridge.addr, c.settings)));
    Batch batch;
    for (const auto& r : c.records) batch.push_back(Dynamic::Of(r));
    // In the "no organisation" case the write fails because its record was left out, yet the
    // aggregated call still goes out, with "{}" as its text.
    EXPECT_EQ(bool(w.WriteData(base::Context(), batch)), c.unsent);
    EXPECT_TRUE(bridge.Calls("PurgeAnalyticsData").empty());
    auto aggregated = bridge.Calls("PurgeAnalyticsDataAggregated");
    ASSERT_EQ(aggregated.size(), 1u);
    reflect::Map<std::string, AnalyticsRecordAggregate> got;
    ASSERT_FALSE(encoding::json::Unmarshal(aggregated[0].data, &got)) << aggregated[0].data;
    if (c.aggregated.empty()) {
      EXPECT_EQ(aggregated[0].data, "{}");
    } else {
      ASSERT_EQ(got.size(), 1u);
      const AnalyticsRecordAggregate& a = got.begin()->second;
      EXPECT_EQ(got.begin()->first, c.aggregated);
      // In seconds: 60 minutes give 3600, so a time cut from 14:37:25 to 14:00:00 leaves remainder
      // 0, while one cut only to 14:37:00 would leave 2220. One minute gives 60.
      const int64_t bucket = c.bucketMinutes * 60;
      EXPECT_EQ(a.TimeStamp.Unix() % bucket, 0) << a.TimeStamp.FormatRFC3339();
    }
    auto mcp = bridge.Calls("PurgeAnalyticsDataMCPAggregated");
    // The "no organisation" case has MCP aggregation switched on as well, but with no MCP record
    // left there is nothing to send and no call is made.
    ASSERT_EQ(mcp.size(), c.mcp ? 1u : 0u);
    if (c.mcp) {
      reflect::Map<std::string, MCPRecordAggregate> byAPI;
      ASSERT_FALSE(encoding::json::Unmarshal(mcp[0].data, &byAPI)) << mcp[0].data;
      // The batch also holds the plain record of "api-1"; a single entry shows that it was kept
      // out of the MCP aggregates.
      ASSERT_EQ(byAPI.size(), 1u);
      EXPECT_EQ(byAPI.begin()->first, "mcp-api");
      EXPECT_EQ(byAPI.begin()->second.AnalyticsRecordAggregate.OrgID, "org-1");
    }
  }
}

// The bridge keeps only the login's organisation: the other records are
// not sent, and the batch fails with their count, logged by organisation.
// The login's organisation is asked for once per client.
TEST_F(HybridUlvoTest, OnlyTheLoginsOrganisationIsSent) {
  for (bool aggregated : {false, true}) {
    SCOPED_TRACE(aggregated ? "aggregated" : "raw");
    HybridBridge bridge;
    HybridUlvo w;
    ASSERT_FALSE(
        w.Init(HybridSettings(bridge.addr, {{"aggregated", Dynamic::Of(aggregated)},
                                            {"enable_mcp_aggregation", Dynamic::Of(true)}})));
    // Three of the five records lie outside the login's organisation: two of "org-2" and one with
    // an empty organisation. The API id "shared" occurs in both organisations, so selecting by API
    // id would not separate them.
    const Batch batch = {Dynamic::Of(HybridRecord("org-2", "shared", true)),
                         Dynamic::Of(HybridRecord("org-1", "shared", true)),
                         Dynamic::Of(HybridRecord("org-2", "api-2")),
                         Dynamic::Of(HybridRecord("org-1", "api-1")),
                         Dynamic::Of(HybridRecord("", "api-0"))};
    // The second round must reuse what the first one learnt, while still failing with the same
    // count.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(w.WriteData(base::Context(), batch).Message(),
                "3 analytics records of organisations other than the login's were not sent");
    }
    EXPECT_TRUE(
        log_.Has("message=\"Not sending the analytics of an organisation the login does not "
                 "serve\" orgID=org-2 prefix=hybrid-ulvo records=2"))
        << log_.Text();
    EXPECT_TRUE(log_.Has("orgID= prefix=hybrid-ulvo records=1")) << log_.Text();
    EXPECT_TRUE(log_.Has("Purged 2 records...")) << log_.Text();
    // Over both rounds there is one question per organisation, in the order the batch names them.
    // The empty organisation is rejected without asking the remote.
    std::vector<std::string> asked;
    for (const auto& c : bridge.Calls("GetPolicies")) asked.push_back(c.data);
    EXPECT_EQ(asked, (std::vector<std::string>{"org-2", "org-1"}));

    std::set<std::string> seen;
    for (const char* name : {"PurgeAnalyticsData", "PurgeAnalyticsDataAggregated",
                             "PurgeAnalyticsDataMCPAggregated"}) {
      for (const auto& call : bridge.Calls(name)) {
        // An empty organisation cannot be searched for in the text, so its record is traced by its
        // API id "api-0".
        for (const char* piece : {"org-1", "org-2", "api-0"}) {
          if (call.data.find(piece) != std::string::npos) seen.insert(piece);
        }
      }
    }
    EXPECT_EQ(seen, std::set<std::string>{"org-1"});
    // One MCP call for each of the two rounds in aggregated mode, and none in raw mode although
    // the MCP setting is on there too.
    EXPECT_EQ(bridge.Calls("PurgeAnalyticsDataMCPAggregated").size(), aggregated ? 2u : 0u);
  }
}

// Batches from many tasks at once, while the client is replaced under
// them: each learns the login's organisation for the client it runs on,
// and no other organisation's record is ever sent.
TEST_F(HybridUlvoTest, ConcurrentBatchesAcrossReconnects) {
  HybridBridge bridge;
  HybridUlvo w;
  ASSERT_FALSE(w.Init(HybridSettings(bridge.addr, {{"call_timeout", Dynamic::Of(int64_t(1))}})));
  const Batch batch = {Dynamic::Of(HybridRecord("org-2", "api-2")),
                       Dynamic::Of(HybridRecord("org-1", "api-1"))};
  std::atomic<int> counted{0};
  std::vector<std::thread> tasks;
  // Eight tasks with 20 batches each give 160 writes, while the breaker stops the client five
  // times with pauses of 20 ms. The lambdas capture locals by reference, which holds because all
  // threads are joined before the test returns.
  for (int t = 0; t < 8; ++t) {
    tasks.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        base::Error err = w.WriteData(base::Context(), batch);
        if (err.Message() ==
            "1 analytics records of organisations other than the login's were not sent") {
          ++counted;
        }
      }
    });
  }
  std::thread breaker([&] {
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // Stopping the client takes the place of a broken connection: a later batch finds no client
      // and has to build a new one. Shutdown has to succeed even while writes are running.
      EXPECT_FALSE(w.Shutdown());
    }
  });
  for (std::thread& t : tasks) t.join();
  breaker.join();
  // A batch that met the client stopped fails on its call instead.
  EXPECT_GT(counted.load(), 0);
  // Checks what the bridge received rather than what WriteData returned, so batches that ended
  // with some other error are covered too.
  for (const auto& call : bridge.Calls("PurgeAnalyticsData")) {
    EXPECT_EQ(call.data.find("org-2"), std::string::npos) << call.data;
  }
}

TEST_F(HybridUlvoTest, WhereTheLoginsOrganisationCannotBeLearnt) {
  struct Case {
    const char* name;
    bool policiesFail;
    std::chrono::milliseconds delay;
    // The batch is sent as the login's: the remote's access check passed.
    bool sent;
  } cases[] = {
      {"the login's policies fail to load", true, std::chrono::milliseconds(0), true},
      {"no answer in time", false, std::chrono::milliseconds(1500), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HybridBridge bridge;
    HybridUlvo w;
    ASSERT_FALSE(w.Init(HybridSettings(bridge.addr, {{"call_timeout", Dynamic::Of(int64_t(1))}})));
    // Both are changed only after Init, so start-up meets a healthy remote and the trouble begins
    // with the batch.
    bridge.policiesFail = c.policiesFail;
    bridge.policiesDelay = c.delay;
    // In the first case the remote answers "policies unavailable", not "Access Denied", so the
    // organisation counts as served and the batch goes out. In the second the 1500 ms wait
    // outlasts the call_timeout of 1, nothing is learnt, and the batch fails unsent.
    base::Error err = w.WriteData(base::Context(), {Dynamic::Of(HybridRecord("org-1", "api-1"))});
    EXPECT_EQ(!err, c.sent) << err.Message();
    EXPECT_EQ(bridge.Calls("PurgeAnalyticsData").size(), c.sent ? 1u : 0u);
    if (!c.sent) {
      EXPECT_TRUE(log_.Has("Failed to learn the organisation of the login")) << log_.Text();
    }
  }
}

TEST_F(HybridUlvoTest, McpAggregationNeedsAggregatedMode) {
  HybridBridge bridge;
  HybridUlvo w;
  ASSERT_FALSE(
      w.Init(HybridSettings(bridge.addr, {{"enable_mcp_aggregation", Dynamic::Of(true)}})));
  // Without aggregated the MCP setting has no effect, and even an MCP record travels raw.
  ASSERT_FALSE(w.WriteData(base::Context(), {Dynamic::Of(HybridRecord("org-1", "mcp-api", true))}));
  EXPECT_EQ(bridge.Calls("PurgeAnalyticsData").size(), 1u);
  EXPECT_TRUE(bridge.Calls("PurgeAnalyticsDataMCPAggregated").empty());
}

TEST_F(HybridUlvoTest, RefusedKey) {
  HybridBridge bridge;
  bridge.accept = false;
  {
    HybridUlvo w;
    EXPECT_TRUE(base::Is(w.Init(HybridSettings(bridge.addr)), ErrRPCLogin));
    // One attempt and three repeats make four logins; the message is logged before each repeat,
    // hence three times.
    EXPECT_EQ(bridge.Calls("Login").size(), 4u);
    EXPECT_EQ(CountOf(log_.Text(), "Failed to login to Vorl NORQ, retrying"), 3u) << log_.Text();
  }
  bridge.accept = true;
  HybridUlvo w;
  ASSERT_FALSE(w.Init(HybridSettings(bridge.addr)));
  // The key is withdrawn after a successful start-up. The login that precedes each batch notices
  // this, so the write fails before any record leaves.
  bridge.accept = false;
  base::Error err = w.WriteData(base::Context(), {Dynamic::Of(HybridRecord("org-1", "api-1"))});
  EXPECT_EQ(err.Message(), "RPC login incorrect");
  EXPECT_TRUE(log_.Has("Failed to login to Vorl NORQ: RPC login incorrect")) << log_.Text();
  EXPECT_TRUE(bridge.Calls("PurgeAnalyticsData").empty());
  // A refused key does not make the exporter reconnect.
  std::set<std::string> ids;
  for (const auto& c : bridge.Calls("Login")) ids.insert(c.client);
  // One id belongs to the exporter of the inner block, whose four logins shared one client, and
  // one to the second exporter. A reconnect after the refused batch would have added a third.
  EXPECT_EQ(ids.size(), 2u);
}

// Against an endpoint where nothing listens start-up fails after four
// connect attempts, with the real back-off between them.
TEST_F(HybridUlvoTest, UnreachableEndpointFailsStartUp) {
  // Puts the real back-off in place again. Its waits of about 0.5, 0.75 and 1.125 seconds, each
  // varied by half either way, add between roughly 1.2 and 3.6 seconds to this test.
  retryAndLog = saved_;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  // Bound but not listening: every dial is refused.
  HybridUlvo w;
  // fd stays bound until Init has returned, so no other process can take the port and start
  // listening on it meanwhile.
  base::Error err = w.Init(HybridSettings("127.0.0.1:" + std::to_string(ntohs(sa.sin_port)),
                                          {{"call_timeout", Dynamic::Of(int64_t(1))}}));
  ::close(fd);
  EXPECT_TRUE(err);
  // Each attempt logs this message once, so four of them stand for the first attempt and three
  // repeats.
  EXPECT_EQ(CountOf(log_.Text(), "Setting new NORQ connection!"), 4u) << log_.Text();
  EXPECT_EQ(CountOf(log_.Text(), "Failed to connect to Vorl NORQ, retrying"), 3u) << log_.Text();
  // A failed connect ends start-up before the login step is reached.
  EXPECT_FALSE(log_.Has("Logging in to Vorl NORQ...")) << log_.Text();
  // Not connected afterwards: a batch tries one reconnect and fails.
  EXPECT_TRUE(w.WriteData(base::Context(), {Dynamic::Of(HybridRecord("org-1", "api-1"))}));
}

TEST_F(HybridUlvoTest, ShutdownWithoutConnection) {
  // Init was not called, so there is neither a client nor a configuration; Shutdown must cope with
  // both being absent and still log its two messages.
  HybridUlvo w;
  EXPECT_FALSE(w.Shutdown());
  EXPECT_TRUE(log_.Has("Shutting down...")) << log_.Text();
  EXPECT_TRUE(log_.Has("Ulvo shut down.")) << log_.Text();
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
