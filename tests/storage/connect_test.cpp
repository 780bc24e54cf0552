// Connecting: the shared connector slots, the unbounded wait for a Redis
// that starts late, the reconnect of an operation that finds its facade
// missing (also from many threads at once), TLS, and what the manager
// answers and logs when its Redis goes away.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "testing_manager_fixture.h"

namespace norq::internal::storage::temporal::testing {
namespace {

using ::norq::redis::testing::FreePort;
using ::norq::redis::testing::PrivateRedis;
using Clock = std::chrono::steady_clock;

// Starts a redis-server on port after delay, from another thread.
class LateRedis {
 public:
  LateRedis(int port, std::chrono::milliseconds delay)
      : thread_([this, port, delay] {
          std::this_thread::sleep_for(delay);
          server_ = std::make_unique<PrivateRedis>(std::vector<std::string>{}, port);
        }) {}
  // Destroying a std::thread that is still joinable terminates the program, so a test that leaves
  // early on a failed assertion relies on this join.
  ~LateRedis() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  // Joining first guarantees that server_ has been assigned and that the thread's write is visible
  // here. The call can block for the rest of the delay plus the server's start.
  PrivateRedis& Server() {
    Join();
    return *server_;
  }

 private:
  // Declared before thread_ because members are initialised in this order: the thread starts in
  // the constructor and assigns server_, which has to exist by then.
  std::unique_ptr<PrivateRedis> server_;
  std::thread thread_;
};

TEST(Connect, BlocksUntilALateRedisAnswers) {
  LogCapture logs;
  int port = FreePort();
  auto m = MakeManager("", SingleNode("127.0.0.1:" + std::to_string(port)),
                       std::make_shared<ConnectorSlots>());
  // Taken before the late server's thread starts, so its whole 1500 ms sleep falls inside the
  // measured time and the lower bound holds on a slow machine too.
  auto start = Clock::now();
  LateRedis late(port, std::chrono::milliseconds(1500));
  ASSERT_FALSE(m->Connect());
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1500));
  ASSERT_TRUE(late.Server().Ok());
  // Two lines or more show that the manager tried again while nothing was listening.
  EXPECT_GE(logs.Matching("Attempting to reach redis").size(), 2u);
  EXPECT_FALSE(m->Ping());
  EXPECT_FALSE(m->SetKey("k", "v", 0));
}

TEST(Connect, OperationWithoutFacadeConnectsFirst) {
  LogCapture logs;
  PrivateRedis server;
  ASSERT_TRUE(server.Ok());
  auto m = MakeManager("p-", SingleNode(server.Addr()), std::make_shared<ConnectorSlots>());
  std::string value;
  base::Error err = m->GetKey("missing", &value);
  // A KeyError, unlike a connection error, shows that the read reached the server and found no
  // such key.
  EXPECT_TRUE(base::As<KeyError>(err) != nullptr) << err.Message();
  EXPECT_EQ(logs.Matching("Connection dropped, connecting..").size(), 1u);
  EXPECT_NE(m->Conn(), nullptr);
  // The facade exists by now, so this second read must not add another reconnect line to the log.
  m->GetKey("missing", &value);
  EXPECT_EQ(logs.Matching("Connection dropped, connecting..").size(), 1u);
}

TEST(Connect, PingConnectsAManagerWithoutConnector) {
  PrivateRedis server;
  ASSERT_TRUE(server.Ok());
  auto m = MakeManager("", SingleNode(server.Addr()), std::make_shared<ConnectorSlots>());
  EXPECT_FALSE(m->Ping());
  EXPECT_NE(m->Conn(), nullptr);
}

TEST(Connect, FirstManagerOfAKindDecidesItsConnector) {
  PrivateRedis general, analytics;
  ASSERT_TRUE(general.Ok());
  ASSERT_TRUE(analytics.Ok());
  auto slots = std::make_shared<ConnectorSlots>();
  // latecomer names the analytics server but shares its slots with store, which is built and
  // connected before it, so it ends up on store's connection. analytics_store passes true as its
  // second argument and gets a separate connector from the same slots.
  auto store = MakeManager("", SingleNode(general.Addr()), slots);
  auto latecomer = MakeManager("", SingleNode(analytics.Addr()), slots);
  auto analytics_store = std::make_shared<StorageManager>(
      "analytics-", true, SingleNode(analytics.Addr()), false, slots);
  ASSERT_FALSE(store->Connect());
  ASSERT_FALSE(latecomer->Connect());
  ASSERT_FALSE(analytics_store->Connect());
  EXPECT_EQ(store->Conn(), latecomer->Conn());
  EXPECT_NE(store->Conn(), analytics_store->Conn());

  ASSERT_FALSE(latecomer->SetKey("k", "general", 0));
  ASSERT_FALSE(analytics_store->SetKey("k", "analytics", 0));
  std::string value;
  ASSERT_FALSE(store->GetKey("k", &value));
  EXPECT_EQ(value, "general") << "the latecomer's own address is not used";
  // The manager's prefix is part of the stored key, so the raw command has to spell out
  // analytics-k.
  EXPECT_EQ(Raw(*analytics_store, {"GET", "analytics-k"}).str, "analytics");

  // Flush empties the deployment, connecting first when needed.
  auto flusher = MakeManager("other-", SingleNode(general.Addr()), slots);
  // The flusher's own prefix does not limit what is removed: k was written under an empty prefix
  // and is gone as well.
  ASSERT_FALSE(flusher->Flush());
  EXPECT_TRUE(IsKeyNotFoundError(store->GetKey("k", &value)));
}

// Request tasks sharing managers hit their first use at once, before Redis
// is up: each manager connects once, all of them over one connector, and
// every task ends within a bound.
TEST(Connect, ConcurrentFirstUseAndReconnect) {
  LogCapture logs;
  int port = FreePort();
  config::StorageConfig cfg = SingleNode("127.0.0.1:" + std::to_string(port));
  auto slots = std::make_shared<ConnectorSlots>();
  constexpr int kManagers = 4, kThreads = 24;
  std::vector<std::shared_ptr<StorageManager>> managers;
  for (int i = 0; i < kManagers; ++i) managers.push_back(MakeManager("c-", cfg, slots));

  LateRedis late(port, std::chrono::milliseconds(300));
  // Declared after managers and late, so destroyed before them: a future from std::async waits for
  // its task in its destructor, and the tasks hold references to those locals.
  std::vector<std::future<std::string>> tasks;
  for (int t = 0; t < kThreads; ++t) {
    tasks.push_back(std::async(std::launch::async, [&, t]() -> std::string {
      // 24 tasks over 4 managers put six on each, so first calls race within a manager as well as
      // between managers. Tasks 1, 5, 9, 13, 17 and 21, for example, share managers[1].
      StorageManager& m = *managers[t % kManagers];
      std::string key = "k" + std::to_string(t);
      if (base::Error err = m.SetKey(key, "v", 60)) return "SetKey: " + err.Message();
      std::string value;
      if (base::Error err = m.GetKey(key, &value); err || value != "v") {
        return "GetKey: " + err.Message();
      }
      auto [ctx, cancel] = base::WithTimeout(base::Background(), 2 * base::kSecond);
      models::KeysCursorPair page;
      if (base::Error err = m.GetKeysWithOpts(ctx, "k", nullptr, 10, &page)) {
        return "GetKeysWithOpts: " + err.Message();
      }
      // The counter's name is the task's own and the server starts empty, so the first increment
      // gives exactly 1.
      if (m.IncrementWithExpire("n" + std::to_string(t), 60) != 1) return "IncrementWithExpire";
      return "";
    }));
  }
  for (auto& task : tasks) {
    ASSERT_EQ(task.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(task.get(), "");
  }
  for (auto& m : managers) EXPECT_EQ(m->Conn(), managers[0]->Conn());
  // One line per manager, 4 for the 24 tasks: the six tasks that share a manager cause a single
  // reconnect between them.
  EXPECT_EQ(logs.Matching("Connection dropped, connecting..").size(), size_t{kManagers});
}

TEST(Connect, LostRedisGivesRealErrors) {
  LogCapture logs;
  PrivateRedis server;
  ASSERT_TRUE(server.Ok());
  config::StorageConfig cfg = SingleNode(server.Addr());
  cfg.Timeout = 1;
  auto m = MakeManager("", cfg, std::make_shared<ConnectorSlots>());
  ASSERT_FALSE(m->Connect());
  ASSERT_FALSE(m->SetKey("k", "v", 0));
  // The write just before succeeded, so the errors below come from losing the server and not from
  // the setup.
  server.Stop();

  // Starts at something other than 0, so the check below proves that GetExp itself stored the 0.
  int64_t ttl = 7;
  base::Error err = m->GetExp("k", &ttl);
  EXPECT_TRUE(err);
  EXPECT_EQ(ttl, 0);
  EXPECT_FALSE(IsKeyNotFoundError(err)) << "a broken connection is not a missing key";
  EXPECT_TRUE(logs.Contains("Error trying to get TTL: "));

  err = m->SetKey("k", "v", 0);
  EXPECT_TRUE(err) << "a failed write is answered";
  EXPECT_TRUE(logs.Contains("Error trying to set value: "));

  // These calls hand back no error, so the lost server shows only in their plain results: 0 from
  // the increment, an empty list of keys and a null map.
  EXPECT_EQ(m->IncrementWithExpire("n", 60), 0);
  std::string value;
  EXPECT_FALSE(IsKeyNotFoundError(m->GetKey("k", &value)));
  EXPECT_TRUE(m->GetKeys("").empty());
  EXPECT_EQ(m->GetKeysAndValues(), nullptr);
  EXPECT_FALSE(m->DeleteKey("k"));
}

TEST(Connect, SecretsStayOutOfLogLines) {
  LogCapture logs;
  const std::string password = "pw-9f3c1e77";
  // The extra arguments go onto the server's command line, so clients have to present this
  // password before their commands are accepted.
  PrivateRedis server({"--requirepass", password});
  ASSERT_TRUE(server.Ok());
  config::StorageConfig cfg = SingleNode(server.Addr());
  cfg.Password = password;
  auto m = MakeManager("vorl-kesp-sessions.", cfg, std::make_shared<ConnectorSlots>());
  ASSERT_FALSE(m->Connect());
  ASSERT_FALSE(m->SetKey("client-identifier", "org", 10));
  std::string value;
  ASSERT_FALSE(m->GetKey("client-identifier", &value));
  EXPECT_EQ(value, "org");
  // Connecting, writing and reading have all succeeded by now, so the captured lines cover each of
  // those paths. The key is searched for without its prefix, which also catches a line that logs
  // the full stored name.
  for (const std::string& line : logs.Lines()) {
    EXPECT_EQ(line.find(password), std::string::npos) << line;
    EXPECT_EQ(line.find("client-identifier"), std::string::npos) << line;
  }
}

TEST(Connect, TLSSettingsFromTheSection) {
  NORQ_REQUIRE_SERVICE(addr, "NORQ_TEST_REDIS_TLS_ADDR");
  NORQ_REQUIRE_SERVICE(ca, "NORQ_TEST_REDIS_TLS_CA");
  NORQ_REQUIRE_SERVICE(cert, "NORQ_TEST_REDIS_TLS_CERT");
  NORQ_REQUIRE_SERVICE(key, "NORQ_TEST_REDIS_TLS_KEY");
  struct Case {
    const char* name;
    // A plain function pointer accepts only lambdas without captures, which is why the certificate
    // paths arrive as arguments.
    void (*set)(config::StorageConfig*, const std::string& ca, const std::string& cert,
                const std::string& key);
  };
  // UseSSL and RedisUseSSL are two ways to switch TLS on. Each is tried once with a CA file and
  // once with its own skip-verify setting, so both spellings have to take effect.
  const Case cases[] = {
      {"use_ssl with the CA",
       [](config::StorageConfig* c, const std::string& ca, const std::string&, const std::string&) {
         c->UseSSL = true;
         c->CAFile = ca;
       }},
      {"redis_use_ssl with a client certificate and TLS 1.3",
       [](config::StorageConfig* c, const std::string& ca, const std::string& cert,
          const std::string& key) {
         c->RedisUseSSL = true;
         c->CAFile = ca;
         c->CertFile = cert;
         c->KeyFile = key;
         c->MinVersion = "1.3";
       }},
      {"ssl_insecure_skip_verify without a CA",
       [](config::StorageConfig* c, const std::string&, const std::string&, const std::string&) {
         c->UseSSL = true;
         c->SSLInsecureSkipVerify = true;
       }},
      {"redis_ssl_insecure_skip_verify without a CA",
       [](config::StorageConfig* c, const std::string&, const std::string&, const std::string&) {
         c->RedisUseSSL = true;
         c->RedisSSLInsecureSkipVerify = true;
       }},
  };
  for (const Case& c : cases) {
    config::StorageConfig cfg = SingleNode(addr);
    c.set(&cfg, ca, cert, key);
    // Fresh slots for each case: with shared ones, the connector made from the first case's TLS
    // settings would serve the later cases too.
    auto m = MakeManager("", cfg, std::make_shared<ConnectorSlots>());
    ASSERT_FALSE(m->Connect()) << c.name;
    // The TLS server is shared between tests, so the key is made unique and is given a short
    // expiry when it is written.
    std::string k = Unique("tls");
    EXPECT_FALSE(m->SetKey(k, "v", 10)) << c.name;
    std::string value;
    EXPECT_FALSE(m->GetKey(k, &value)) << c.name;
    EXPECT_EQ(value, "v") << c.name;
  }
}

}  // namespace
}  // namespace norq::internal::storage::temporal::testing
