/*
 * Tests the node handler in two settings: date arithmetic and statistics upserts run purely in
 * memory, while the registry cases run against a live Redis reached through a storage manager. The
 * in-memory statistics store is shared between handler and test, so a test can read or alter
 * records directly. Registry cases call Register, Unregister and the listings, then read the raw
 * keys through the manager to see what was really stored. Without a Redis address those cases are
 * skipped, or fail if services are required.
 */
#include "node/handler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "internal/storage/temporal/storage_manager.h"

namespace norq::node {
namespace {

using internal::storage::temporal::StorageManager;

const std::string kOrg = "org-a";

// Statistics kept in memory; GetSystemStats answers the last upsert of an
// entity.
class MemoryStats : public SystemStatsStore {
 public:
  // A non-empty fail is answered before the lookup, so a test can tell a broken store from a
  // missing record. The caller gets a copy; changing it has no effect on the store until it is
  // upserted.
  base::Error GetSystemStats(const base::Context&, const models::SystemStatsEntity& entity,
                             std::shared_ptr<models::SystemStats>* out) override {
    std::lock_guard lock(mu);
    if (!fail.empty()) return base::New(fail);
    auto it = last.find(entity);
    if (it == last.end()) return ErrNotFound;
    *out = std::make_shared<models::SystemStats>(it->second);
    return {};
  }
  // An empty Id marks a new record: the id is written back into the caller's object and the insert
  // is counted. Either way the record replaces the entity's previous one.
  base::Error UpsertSystemStats(const base::Context&, models::SystemStats* s) override {
    std::lock_guard lock(mu);
    if (s->Id.empty()) {
      s->Id = persistent::model::NewObjectID();
      ++inserts;
    }
    last[s->Entity] = *s;
    return {};
  }
  // Gives a default record for an unknown entity, so a test can poll before the first upsert has
  // happened.
  models::SystemStats Last(const std::string& entity) {
    std::lock_guard lock(mu);
    auto it = last.find(entity);
    return it == last.end() ? models::SystemStats{} : it->second;
  }
  std::mutex mu;
  std::map<std::string, models::SystemStats> last;
  std::string fail;
  // Counts upserts that came with an empty Id, which tells a new day's record from an update of
  // the current one.
  int inserts = 0;
};

// Fills the handler's node store argument where only statistics are tested: reads find nothing and
// writes are dropped.
class NoNodes : public NodeStore {
 public:
  void AddToUniqueSet(const std::string&, const std::string&, int64_t) override {}
  bool DeleteKey(const std::string&) override { return false; }
  base::Error GetKey(const std::string&, std::string*) override {
    return base::New("Key not found");
  }
  std::vector<std::string> GetUniquetSetMembers(const std::string&) override { return {}; }
  void RemoveFromUniqueSet(const std::string&, const std::string&) override {}
  base::Error SetKey(const std::string&, const std::string&, int64_t) override { return {}; }
};

TEST(DatesTest, StartOfDayAndAddDaysWorkInUTC) {
  // With an offset of 3600 seconds, 23:30:05 is 22:30:05 in UTC, the zone both helpers answer in.
  // 2024 is a leap year, so one day on is 29 February and two are 1 March. Going back 59 days, 28
  // reach 31 January and 31 more reach 31 December.
  const base::Time t =
      base::Time::FromCivil(2024, 2, 28, 23, 30, 5, 7, 3600, base::Time::Zone::kFixed, "");
  EXPECT_EQ(StartOfDay(t).FormatRFC3339Nano(), "2024-02-28T00:00:00Z");
  EXPECT_EQ(AddDays(t, 1).FormatRFC3339Nano(), "2024-02-29T22:30:05.000000007Z");
  EXPECT_EQ(AddDays(t, 2).FormatRFC3339Nano(), "2024-03-01T22:30:05.000000007Z");
  EXPECT_EQ(AddDays(t, -59).FormatRFC3339Nano(), "2023-12-31T22:30:05.000000007Z");
}

TEST(UpsertStatsTest, TheDayStartsFromItsFirstSample) {
  auto stats = std::make_shared<MemoryStats>();
  auto h = NewHandler(std::make_shared<NoNodes>(), stats);
  const models::SystemStatsEntity entity("dataplanes");

  // An Error converts to true when it holds a failure, so ASSERT_FALSE means success here and in
  // the tests below.
  ASSERT_FALSE(h->upsertStats(entity, 5));
  models::SystemStats s = stats->Last("dataplanes");
  EXPECT_EQ(s.Min, 5);
  EXPECT_EQ(s.Max, 5);
  EXPECT_EQ(s.Avg, 5);
  EXPECT_EQ(s.EntryDate, GetStartOfDayWithOffset(0));
  EXPECT_EQ(s.EntryMonth, GetStartOfDayWithOffset(0).Format("2006-01"));

  ASSERT_FALSE(h->upsertStats(entity, 2));
  ASSERT_FALSE(h->upsertStats(entity, 9));
  s = stats->Last("dataplanes");
  EXPECT_EQ(s.Min, 2);
  EXPECT_EQ(s.Max, 9);
  EXPECT_EQ(s.Avg, 5);
  // One insert after three samples shows that 2 and 9 updated the record which 5 had created.
  EXPECT_EQ(stats->inserts, 1);

  // Yesterday's record is left behind; today's starts from the sample.
  {
    std::lock_guard lock(stats->mu);
    // Backdating the entry imitates the passing of midnight. Its Id stays set, so the date alone
    // must make the next upsert insert.
    stats->last["dataplanes"].EntryDate = GetStartOfDayWithOffset(-1);
  }
  ASSERT_FALSE(h->upsertStats(entity, 4));
  s = stats->Last("dataplanes");
  EXPECT_EQ(stats->inserts, 2);
  EXPECT_EQ(s.Min, 4);
  EXPECT_EQ(s.Max, 4);
  EXPECT_EQ(s.EntryDate, GetStartOfDayWithOffset(0));

  // A lookup error other than a missing record has to reach the caller, not be taken for the start
  // of a new day.
  stats->fail = "db down";
  EXPECT_EQ(h->upsertStats(entity, 1).Message(), "db down");
}

class NodeRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* addr = std::getenv("NORQ_TEST_REDIS_ADDR");
    if (!addr || !*addr) {
      // The variable's mere presence counts, even with an empty value; it keeps a run that must
      // cover Redis from passing by skipping.
      if (std::getenv("NORQ_TEST_REQUIRE_SERVICES")) FAIL() << "NORQ_TEST_REDIS_ADDR is not set";
      GTEST_SKIP() << "NORQ_TEST_REDIS_ADDR is not set";
    }
    config::StorageConfig cfg;
    cfg.Addrs = reflect::Slice<std::string>{addr};
    // The process id keeps the keys of test processes running side by side on one host apart, and
    // gives TearDown a pattern that matches this run's keys.
    manager_ = std::make_shared<StorageManager>(
        "norq-node-test-" + std::to_string(::getpid()) + "-", false, cfg, false,
        std::make_shared<internal::storage::temporal::ConnectorSlots>());
    ASSERT_FALSE(manager_->Connect());
    stats_ = std::make_shared<MemoryStats>();
    handler_ = NewHandler(NewManagerNodeStore(manager_), stats_);
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after SetUp skipped or failed, so manager_ may still be null
    // here. The handler is released before its keys are wiped.
    handler_.reset();
    if (manager_) manager_->DeleteScanMatch(manager_->KeyPrefix() + "*");
  }

  // The extra field must survive in the stored text but not appear in the HTTP listing, and the
  // tests check both.
  static std::string Node(const std::string& group, const std::string& id, int ttl) {
    return R"({"node_id":")" + id + R"(","group_id":")" + group + R"(","ttl":)" +
           std::to_string(ttl) + R"(,"extra":"<dropped>"})";
  }

  std::shared_ptr<StorageManager> manager_;
  std::shared_ptr<MemoryStats> stats_;
  std::shared_ptr<Handler> handler_;
};

TEST_F(NodeRegistryTest, CountsGroupsAndNodes) {
  ASSERT_FALSE(handler_->Register(Node("g1", "n1", 0), kOrg));
  ASSERT_FALSE(handler_->Register(Node("g1", "n2", 60), kOrg));
  ASSERT_FALSE(handler_->Register(Node("g2", "n2", 60), kOrg));
  auto groups = handler_->GetNodesGroup();
  EXPECT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups["g1"].size(), 2u);
  EXPECT_EQ(handler_->GetNodesGateways().size(), 2u);

  // The record keeps the gateway's text; ttl 0 means no expiry.
  std::string stored;
  // The key joins group and node id with an underscore. Reading it through the manager bypasses
  // the handler's own parsing.
  ASSERT_FALSE(manager_->GetKey("hybrid-node.g1_n1", &stored));
  EXPECT_EQ(stored, Node("g1", "n1", 0));
  int64_t ttl = 0;
  ASSERT_FALSE(manager_->GetExp("hybrid-node.g1_n1", &ttl));
  EXPECT_EQ(ttl, -1);

  // Each registration signals the statistics task, the records' only
  // writer; it catches up with the last one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Statistics arrive asynchronously, so this polls every 5 ms for at most 10 s. The checks after
  // the loop turn a timeout into a failure that shows the value reached.
  while ((stats_->Last("dataplanes").Max != 2 || stats_->Last("dataplanes.gateways").Max != 2) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(stats_->Last("dataplanes").Max, 2);
  EXPECT_EQ(stats_->Last("dataplanes.gateways").Max, 2);
}

TEST_F(NodeRegistryTest, ListingForgetsExpiredNodesAndFiltersByNode) {
  ASSERT_FALSE(handler_->Register(Node("g1", "n1", 60), kOrg));
  ASSERT_FALSE(handler_->Register(Node("g2", "n2", 60), kOrg));
  // As if the record had expired.
  ASSERT_TRUE(manager_->DeleteKey("hybrid-node.g2_n2"));
  // The index set still names g2_n2 at this point. Listing is what removes the stale member, so
  // this call has to come before the check of the set.
  EXPECT_EQ(handler_->GetNodesGroup().size(), 1u);
  EXPECT_EQ(manager_->GetUniquetSetMembers("hybrid-nodes-index"),
            std::vector<std::string>{"hybrid-node.g1_n1"});

  HTTPResponse all = handler_->HTTPHandler("");
  EXPECT_EQ(all.status, 200);
  EXPECT_EQ(all.content_type, "application/json");
  // Searching backwards from position 0 is a starts-with test: the body must open with the group
  // id as key.
  EXPECT_EQ(all.body.rfind(R"({"g1":[{"node_id":"n1",)", 0), 0u) << all.body;
  EXPECT_EQ(all.body.find("dropped"), std::string::npos);
  EXPECT_EQ(all.body.back(), '\n');
  EXPECT_EQ(handler_->HTTPHandler("unknown").body, "{}\n");
}

TEST_F(NodeRegistryTest, ListingMasksGatewayKeys) {
  ASSERT_FALSE(handler_->Register(
      R"({"node_id":"n1","group_id":"g1","api_key":"secretkey1234","ttl":60})", kOrg));
  ASSERT_FALSE(
      handler_->Register(R"({"node_id":"n2","group_id":"g1","api_key":"abcd","ttl":60})", kOrg));
  // A longer key keeps its last four characters, so secretkey1234 is listed as ****1234. The same
  // rule would reveal abcd whole, so it becomes -- instead.
  const std::string body = handler_->HTTPHandler("").body;
  EXPECT_EQ(body.find("secretkey"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("api_key":"****1234")"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("api_key":"--")"), std::string::npos) << body;
}

// A gateway writes and removes only nodes that its own organisation
// registered; a record kept from before organisations were recorded goes
// to the first organisation that writes it.
TEST_F(NodeRegistryTest, OnlyTheRegisteringOrganisationWritesOrRemovesANode) {
  // Same group and node id but different content, so a write wrongly accepted from org-b would
  // show in the stored text.
  const std::string theirs = R"({"node_id":"n","group_id":"g","ttl":0,"tags":["b"]})";
  ASSERT_FALSE(handler_->Register(Node("g", "n", 60), kOrg));
  std::string owner;
  ASSERT_FALSE(manager_->GetKey("hybrid-node-org.g_n", &owner));
  EXPECT_EQ(owner, kOrg);
  int64_t ttl = 0;
  ASSERT_FALSE(manager_->GetExp("hybrid-node-org.g_n", &ttl));
  // The owner key takes over the node's ttl of 60; the margin of ten seconds allows for a slow
  // run.
  EXPECT_GT(ttl, 50);

  EXPECT_EQ(handler_->Register(theirs, "org-b").Message(), kNodeOfOtherOrg);
  EXPECT_EQ(handler_->Unregister(theirs, "org-b").Message(), kNodeOfOtherOrg);
  std::string stored;
  ASSERT_FALSE(manager_->GetKey("hybrid-node.g_n", &stored));
  EXPECT_EQ(stored, Node("g", "n", 60));
  EXPECT_EQ(manager_->GetUniquetSetMembers("hybrid-nodes-index"),
            std::vector<std::string>{"hybrid-node.g_n"});

  // The own organisation rewrites it (no expiry now) and removes it with
  // its organisation; then anyone may register the name.
  ASSERT_FALSE(handler_->Register(Node("g", "n", 0), kOrg));
  // Rewriting with ttl 0 must also lift the owner key's earlier expiry, or ownership would lapse
  // while the record lived on.
  ASSERT_FALSE(manager_->GetExp("hybrid-node-org.g_n", &ttl));
  EXPECT_EQ(ttl, -1);
  ASSERT_FALSE(handler_->Unregister(Node("g", "n", 0), kOrg));
  // Here an error is the wanted outcome, as both keys must be gone. A leftover owner key would
  // block org-b's registration below.
  EXPECT_TRUE(manager_->GetKey("hybrid-node.g_n", &stored));
  EXPECT_TRUE(manager_->GetKey("hybrid-node-org.g_n", &owner));
  ASSERT_FALSE(handler_->Register(theirs, "org-b"));

  // Writing through the manager creates a record without an owner key. The refusal of kOrg
  // afterwards shows that org-b's write claimed it.
  ASSERT_FALSE(manager_->SetKey("hybrid-node.old_n", Node("old", "n", 0), 0));
  ASSERT_FALSE(handler_->Register(Node("old", "n", 0), "org-b"));
  EXPECT_EQ(handler_->Unregister(Node("old", "n", 0), kOrg).Message(), kNodeOfOtherOrg);
}

TEST_F(NodeRegistryTest, NodeDataAbove64KiBIsRefused) {
  // Builds a text of exactly size bytes; the 2 stands for the closing quote and brace. size must
  // be at least head.size() + 2, or the unsigned subtraction wraps.
  auto node = [](size_t size) {
    const std::string head = R"({"node_id":"n","group_id":"big","pad":")";
    return head + std::string(size - head.size() - 2, 'x') + R"("})";
  };
  ASSERT_FALSE(handler_->Register(node(65536), kOrg));
  // Removing the accepted node first lets the final lookup prove that the refused one stored
  // nothing.
  ASSERT_FALSE(handler_->Unregister(node(65536), kOrg));
  EXPECT_EQ(handler_->Register(node(65537), kOrg).Message(), kNodeTooLarge);
  std::string stored;
  EXPECT_TRUE(manager_->GetKey("hybrid-node.big_n", &stored));
}

TEST_F(NodeRegistryTest, RegistrationErrors) {
  // Empty data is accepted by both calls, unlike a broken object or an array.
  EXPECT_FALSE(handler_->Register("", kOrg));
  EXPECT_FALSE(handler_->Unregister("", kOrg));
  EXPECT_EQ(handler_->Register("{", kOrg).Message(), kUnmarshalNodeError);
  EXPECT_EQ(handler_->Unregister("[]", kOrg).Message(), kUnmarshalNodeError);
  ASSERT_FALSE(handler_->Register(Node("g", "n", 0), kOrg));
  EXPECT_FALSE(handler_->Unregister(Node("g", "n", 0), kOrg));
  EXPECT_TRUE(handler_->GetNodesGateways().empty());
}

}  // namespace
}  // namespace norq::node
