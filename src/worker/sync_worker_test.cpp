// The sync worker against the test Redis: its settings, the sync marker,
// the guards on its queue, and a whole replay through the real keyspace
// handler.
#include "worker/sync_worker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/snapshot.h"
#include "encoding/json/decode.h"
#include "internal/storage/temporal/storage_manager.h"
#include "logger/logger.h"
#include "storage/storage.h"
#include "storage/testing_redis_fixture_test.h"

namespace norq::worker {
namespace {

using ::testing::UnorderedElementsAre;
using Manager = internal::storage::temporal::StorageManager;

// Replayed events as the handler received them: "<event> <data JSON>".
class Recorder {
 public:
  EventHandler Handler() {
    return [this](const temporal::model::Message& msg) {
      std::string body;
      ASSERT_FALSE(msg.Payload(&body));
      std::lock_guard lock(mu_);
      events_.push_back(body);
    };
  }
  std::vector<std::string> Events() {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> events_;
};

class SyncWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NORQ_REQUIRE_REDIS();
    Configure([](config::SyncWorkerConfig* s) { s->WarmupTime = 1; });
    store_ = storage::testing::TestManager("worker");
    ASSERT_NE(store_, nullptr);
  }
  void TearDown() override {
    if (store_) store_->DeleteScanMatch(store_->KeyPrefix() + "*");
  }
  static void Configure(const std::function<void(config::SyncWorkerConfig*)>& f) {
    config::SetGlobal([&](config::KespConfig* c) {
      *c = config::KespConfig();
      c->SyncWorker.Enabled = true;
      f(&c->SyncWorker);
    });
  }
  template <class Pred>
  static bool Eventually(Pred pred, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  int64_t TTL(const std::string& key) {
    int64_t ttl = 0;
    EXPECT_FALSE(store_->GetExp(key, &ttl)) << key;
    return ttl;
  }

  std::shared_ptr<Manager> store_;
  Recorder recorder_;
};

TEST_F(SyncWorkerTest, SettingsFromTheConfiguration) {
  const struct {
    int64_t warmup, ttl, workers;
    int64_t want_warmup, want_ttl;
    size_t want_queue;
  } cases[] = {
      {0, 0, 0, 2, 180, 10000},
      {5, 10, 3, 5, 30, 3},
      {1, 45, -4, 1, 45, 10000},
  };
  for (const auto& c : cases) {
    Configure([&](config::SyncWorkerConfig* s) {
      s->WarmupTime = c.warmup;
      s->GroupKeyTTL = c.ttl;
      s->MaxWorkers = c.workers;
    });
    auto w = NewWorker(store_, base::Background(), recorder_.Handler());
    EXPECT_TRUE(w->Running());
    EXPECT_EQ(w->WarmupTime(), c.want_warmup);
    EXPECT_EQ(w->SyncKeyTTL(), c.want_ttl);
    EXPECT_EQ(w->QueueCapacity(), c.want_queue);
  }
}

TEST_F(SyncWorkerTest, MarkerHoldsOffReplaysUntilForced) {
  auto w = NewWorker(store_, base::Background(), recorder_.Handler());
  const std::string marker = "syncworker-g1-o1";
  EXPECT_TRUE(w->Synchronize("g1", "o1", false));
  std::string value;
  ASSERT_FALSE(store_->GetKey(marker, &value));
  EXPECT_EQ(value, "g1");
  EXPECT_GT(TTL(marker), 170);

  // Without the force flag a live marker is renewed and nothing is queued.
  ASSERT_FALSE(store_->SetExp(marker, 40));
  EXPECT_FALSE(w->Synchronize("g1", "o1", false));
  EXPECT_GT(TTL(marker), 170);
  // An empty marker blocks too, without renewal.
  ASSERT_FALSE(store_->SetKey("syncworker-g2-o1", "", 40));
  EXPECT_FALSE(w->Synchronize("g2", "o1", false));
  EXPECT_LE(TTL("syncworker-g2-o1"), 40);

  // The first replay runs after its warm-up (an empty organisation gives no
  // events); then a forced request queues a new one.
  ASSERT_TRUE(Eventually([&] { return w->Synchronize("g1", "o1", true); }));
}

TEST_F(SyncWorkerTest, RequestsJoinTheReplayInFlight) {
  Configure([](config::SyncWorkerConfig* s) { s->WarmupTime = 30; });
  auto w = NewWorker(store_, base::Background(), recorder_.Handler());
  EXPECT_TRUE(w->Synchronize("g1", "o1", true));
  // Forced requests for the same group join it; another group queues.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(w->Synchronize("g1", "o1", true));
  EXPECT_TRUE(w->Synchronize("g2", "o1", true));
  EXPECT_TRUE(w->Synchronize("g1", "o2", true));
  EXPECT_EQ(w->Dropped(), 0u);
}

TEST_F(SyncWorkerTest, ConcurrentForcedLoginsQueueOneReplayPerGroup) {
  Configure([](config::SyncWorkerConfig* s) { s->WarmupTime = 30; });
  auto w = NewWorker(store_, base::Background(), recorder_.Handler());
  std::atomic<int> queued{0};
  std::vector<std::thread> logins;
  for (int t = 0; t < 8; ++t) {
    logins.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const std::string group = "g" + std::to_string((t + i) % 4);
        if (w->Synchronize(group, "o", true)) ++queued;
      }
    });
  }
  for (std::thread& t : logins) t.join();
  EXPECT_EQ(queued.load(), 4);
  EXPECT_EQ(w->Dropped(), 0u);
}

TEST_F(SyncWorkerTest, AFullQueueDropsWithoutWaiting) {
  Configure([](config::SyncWorkerConfig* s) {
    s->WarmupTime = 30;
    s->MaxWorkers = 1;
  });
  auto w = NewWorker(store_, base::Background(), recorder_.Handler());
  EXPECT_TRUE(w->Synchronize("g1", "o", false));
  // The orchestrator takes the first and warms up; the second fills the
  // queue; the third finds it full.
  ASSERT_TRUE(Eventually([&] { return w->Synchronize("g2", "o", false); }));
  const uint64_t dropped = w->Dropped();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(w->Synchronize("g3", "o", false));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(w->Dropped(), dropped + 1);
  // No marker for the dropped group: its next login asks again.
  std::string value;
  EXPECT_TRUE(
      internal::storage::temporal::IsKeyNotFoundError(store_->GetKey("syncworker-g3-o", &value)));
  // Destruction ends the warm-up at once.
  const auto stop = std::chrono::steady_clock::now();
  w.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - stop, std::chrono::seconds(5));
}

// An organisation whose gateways keep announcing new groups fills at most
// its share of the queue; other organisations' replays still queue.
TEST_F(SyncWorkerTest, OneOrganisationFillsAtMostItsShareOfTheQueue) {
  Configure([](config::SyncWorkerConfig* s) {
    s->WarmupTime = 30;
    s->MaxWorkers = 30;
  });
  auto w = NewWorker(store_, base::Background(), recorder_.Handler());
  const size_t share = 30 / kOrgQueueShareDivisor;
  size_t queued = 0;
  constexpr size_t kGroups = 10;
  for (size_t i = 0; i < kGroups; ++i) {
    if (w->Synchronize("g" + std::to_string(i), "flooding", false)) ++queued;
  }
  // The orchestrator may have taken the first one off the queue already.
  EXPECT_GE(queued, share);
  EXPECT_LE(queued, share + 1);
  EXPECT_EQ(w->Dropped(), kGroups - queued);
  std::string value;
  EXPECT_TRUE(internal::storage::temporal::IsKeyNotFoundError(
      store_->GetKey("syncworker-g9-flooding", &value)));
  for (const char* org : {"o1", "o2", "o3"}) EXPECT_TRUE(w->Synchronize("g1", org, false)) << org;
  EXPECT_EQ(w->Dropped(), kGroups - queued);
}

TEST_F(SyncWorkerTest, ReplaysKeysCertificatesAndOAuthClients) {
  Configure([](config::SyncWorkerConfig* s) {
    s->WarmupTime = 1;
    s->MaxBatchSize = 2;  // several pages
  });
  const std::string org = "org-replay";
  auto session = [](const std::string& o) { return R"({"org_id":")" + o + R"(","alias":"x"})"; };
  ASSERT_FALSE(store_->SetKey("apikey-k1", session(org), 600));
  ASSERT_FALSE(store_->SetKey("apikey-k2-extra", session(org), 600));
  ASSERT_FALSE(store_->SetKey("apikey-k3", session("other-org"), 600));
  ASSERT_FALSE(store_->SetKey("apikey-k4", "not json", 600));
  ASSERT_FALSE(store_->SetKey("apikeynodash", session(org), 600));
  store_->AppendToList("cert-" + org + "-index", "c1");
  store_->AppendToList("cert-" + org + "-index", "raw-c2");
  store_->AppendToList("oauth-data.api1.oauth-client-index." + org, "x.client1.y");
  store_->AppendToList("oauth-data.api1.oauth-client-index." + org, "nodot");
  store_->AppendToList("oauth-data.api2.oauth-client-index." + org, "x.client2");

  auto w = NewWorker(store_, base::Background(), recorder_.Handler());
  ASSERT_TRUE(w->Synchronize("g", org, false));
  ASSERT_TRUE(Eventually([&] { return recorder_.Events().size() >= 6; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Data members are encoded in key order, as Go encodes a map.
  const std::string g = R"("Group":"g",)";
  const std::string o = R"("Org":")" + org + R"(")";
  auto body = [](const std::string& kind, const std::string& data) {
    return R"({"event":")" + kind + R"(","data":{)" + data + "}}";
  };
  EXPECT_THAT(
      recorder_.Events(),
      UnorderedElementsAre(
          body("key_event.create", g + R"("Key":"k1",)" + o + R"(,"suppressReset":"1")"),
          body("key_event.create", g + R"("Key":"k2",)" + o + R"(,"suppressReset":"1")"),
          body("certificate_event.create", g + o + R"(,"certId":"c1")"),
          body("certificate_event.create", g + o + R"(,"certId":"c2")"),
          body("oauth_client_event.create", R"("ApiId":"api1","ClientId":"client1",)" + g + o),
          body("oauth_client_event.create", R"("ApiId":"api2","ClientId":"client2",)" + g + o)));
}

}  // namespace
}  // namespace norq::worker
