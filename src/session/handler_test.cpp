// The session handler against the test Redis, in a key prefix of the
// test's own.
#include "session/handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "config/snapshot.h"
#include "internal/storage/temporal/storage_manager.h"

namespace norq::session {
namespace {

using internal::storage::temporal::ConnectorSlots;
using internal::storage::temporal::StorageManager;

// Wraps the real cache and records how the handler uses it: lookups, hits and the life given to
// each entry. The counters are plain fields without a lock, so only one thread at a time may use
// it.
class CountingCache : public Cache {
 public:
  void Delete(const std::string& key) override { inner.Delete(key); }
  bool Get(const std::string& key) override {
    ++gets;
    bool hit = inner.Get(key);
    // A bool adds 0 or 1.
    hits += hit;
    return hit;
  }
  void Set(const std::string& key, std::chrono::seconds life) override {
    lives.push_back(life);
    inner.Set(key, life);
  }
  InvalidKeyCache inner;
  int gets = 0, hits = 0;
  std::vector<std::chrono::seconds> lives;
};

// Gives each test a handler over a real store and a counting cache. Tests reach Redis directly
// through store_, which applies the same prefix as the handler's own calls because both share one
// StorageManager.
class SessionHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* addr = std::getenv("NORQ_TEST_REDIS_ADDR");
    if (!addr || !*addr) {
      // Where services are required a missing address fails the run; elsewhere the test is
      // skipped. Both leave SetUp before store_ is made.
      if (std::getenv("NORQ_TEST_REQUIRE_SERVICES")) FAIL() << "NORQ_TEST_REDIS_ADDR is not set";
      GTEST_SKIP() << "NORQ_TEST_REDIS_ADDR is not set";
    }
    config::StorageConfig cfg;
    cfg.Addrs = reflect::Slice<std::string>{addr};
    // The process id and the test name keep runs that share a Redis apart, and keep the pattern
    // delete in TearDown to this test's own keys.
    prefix_ = "norq-session-test-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-";
    store_ = std::make_shared<StorageManager>(prefix_, false, cfg, false,
                                              std::make_shared<ConnectorSlots>());
    cache_ = std::make_shared<CountingCache>();
    handler_ = std::make_unique<Handler>(store_, cache_);
    ASSERT_FALSE(handler_->Connect());
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp failed or skipped, and store_ is null then.
    if (store_) store_->DeleteScanMatch(store_->KeyPrefix() + "*");
  }

  models::GroupLoginRequest Req(const std::string& key, const std::string& group = "") {
    models::GroupLoginRequest r;
    r.UserKey = key;
    r.GroupID = group;
    return r;
  }

  std::string prefix_;
  std::shared_ptr<StorageManager> store_;
  std::shared_ptr<CountingCache> cache_;
  std::unique_ptr<Handler> handler_;
};

TEST_F(SessionHandlerTest, FindsTheSessionAndDecodesItsObject) {
  ASSERT_FALSE(store_->SetKey("k1", R"({"UserData":{"org_id":"o1"},"n":1})", 60));
  Session s;
  ASSERT_TRUE(handler_->GetSession(Req("k1"), &s));
  ASSERT_TRUE(s.Data.contains("UserData"));
  EXPECT_TRUE(s.Data.contains("n"));
  EXPECT_TRUE(s.Migration.IsNil());

  // Valid JSON, but an array cannot fill the object in Session::Data, so the lookup succeeds and
  // the decoding fails.
  ASSERT_FALSE(store_->SetKey("bad", "[1,2]", 60));
  EXPECT_FALSE(handler_->GetSession(Req("bad"), &s));
  // A record that exists but does not decode is no missing key.
  EXPECT_TRUE(cache_->lives.empty());
}

TEST_F(SessionHandlerTest, MissingKeysAreCachedForTheConfiguredLife) {
  config::SetGlobal([](config::KespConfig* c) { c->InvalidKeyCacheTTL = 42; });
  Session s;
  EXPECT_FALSE(handler_->GetSession(Req("absent"), &s));
  // One Set call means one entry, made from the error of the first lookup.
  ASSERT_EQ(cache_->lives.size(), 1u);
  EXPECT_EQ(cache_->lives[0], std::chrono::seconds(42));
  // Within the life the key does not reach Redis even once it exists.
  ASSERT_FALSE(store_->SetKey("absent", R"({"a":1})", 60));
  EXPECT_FALSE(handler_->GetSession(Req("absent"), &s));
  // Shows that the refusal came from the cache and not from Redis, which holds the key by now.
  EXPECT_EQ(cache_->hits, 1);
  // The literal key also pins the prefix that the handler puts before a key.
  cache_->Delete("invalid-absent");
  EXPECT_TRUE(handler_->GetSession(Req("absent"), &s));
}

// A key longer than the bound is refused before the cache or Redis is
// asked, and so is never cached, even when Redis holds a session under it.
TEST_F(SessionHandlerTest, KeysBeyondTheLengthBoundAreNotLookedUp) {
  // The lengths are 1024, the last one accepted, 1025, the first one refused, and 64 MiB, a key
  // far beyond the bound.
  for (const auto& [length, found] :
       {std::pair{kMaxKeyLength, true}, {kMaxKeyLength + 1, false}, {size_t{64} << 20, false}}) {
    SCOPED_TRACE(length);
    const std::string key(length, 'k');
    // Stores the keys of 1024 and 1025 bytes. The second must then be refused for its length,
    // since Redis does hold it; the huge key is never sent.
    if (length < 4096) {
      ASSERT_FALSE(store_->SetKey(key, R"({"UserData":{"org_id":"o1"}})", 60));
    }
    // The counter runs on across the cases, so each compares against its own start.
    const int gets = cache_->gets;
    Session s;
    EXPECT_EQ(handler_->GetSession(Req(key), &s), found);
    EXPECT_EQ(cache_->gets - gets, found ? 1 : 0);
  }
  EXPECT_TRUE(cache_->lives.empty()) << "nothing was cached";
}

TEST_F(SessionHandlerTest, MigrationRecordServesOneLoginOfItsGroup) {
  ASSERT_FALSE(store_->SetKey("new", R"({"UserData":{"org_id":"o1"}})", 60));
  // The listener passes the group set name "<org>.<group>".
  ASSERT_FALSE(handler_->SetKeyMigrationSession({"old", "new", "o1.g1"}));
  // Reads the raw record to pin the key layout, the JSON field names and the group cut from
  // "o1.g1" to "g1".
  std::string text;
  ASSERT_FALSE(store_->GetKey("migration-g1-old", &text));
  EXPECT_EQ(text, R"({"old_session_id":"old","new_session_id":"new","group_key":"g1"})");

  Session s;
  // Another group builds the key "migration-other-group-old", finds nothing there and leaves the
  // record for g1 in place. The failed login also caches "invalid-old".
  EXPECT_FALSE(handler_->GetSession(Req("old", "other-group"), &s));
  // Without this the next login would be refused from the cache before it reached the migration
  // record.
  cache_->inner.Delete("invalid-old");
  ASSERT_TRUE(handler_->GetSession(Req("old", "g1"), &s));
  ASSERT_FALSE(s.Migration.IsNil());
  EXPECT_EQ(s.Migration->NewSessionID, "new");
  EXPECT_EQ(s.Migration->GroupKey, "g1");
  EXPECT_TRUE(s.Data.contains("UserData"));
  // Consumed: the second login with the old key fails.
  EXPECT_FALSE(handler_->GetSession(Req("old", "g1"), &s));
}

// Four threads race for one record and exactly one may get it. That holds only if the store reads
// and deletes in a single step: with a separate read and delete, two threads could both read the
// record first.
TEST_F(SessionHandlerTest, ConcurrentLoginsShareNoMigrationRecord) {
  ASSERT_FALSE(store_->SetKey("new", R"({"a":1})", 60));
  for (int round = 0; round < 20; ++round) {
    // Stored anew in each round, because the round before consumed it. "g" has no dot and is kept
    // as it is.
    ASSERT_FALSE(handler_->SetKeyMigrationSession({"old", "new", "g"}));
    Handler uncached(store_, nullptr);
    std::atomic<int> found{0};
    std::vector<std::thread> logins;
    for (int i = 0; i < 4; ++i) {
      logins.emplace_back([&] {
        KeyMigrationSession record;
        // Adds 1 for a thread that got the record, so the sum is the number of winners.
        found += uncached.getKeyMigrationSession("old", "g", &record);
      });
    }
    for (auto& t : logins) t.join();
    EXPECT_EQ(found.load(), 1) << "round " << round;
  }
}

}  // namespace
}  // namespace norq::session
