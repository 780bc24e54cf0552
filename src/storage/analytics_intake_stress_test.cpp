// Batches of several organisations through the intake at once, each
// naming records of another organisation too: every caller's records, and
// only those, reach the store, whatever runs beside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/snapshot.h"
#include "storage/db_loader.h"
#include "storage/storage.h"
#include "storage/testing_store_test.h"

namespace norq::storage {
namespace {

// With these sizes each organisation ends with 40 * (15 + 1) = 640 stored records.
constexpr int kStressOrgs = 6;
constexpr int kStressBatches = 40;
constexpr int kOwnPerBatch = 15;

// Keeps every batch written, where the in-memory store keeps the last.
class IntakeTallyStore : public testing::CountingStore {
 public:
  base::Error StoreAnalytics(const store::AnalyticsBatch& records) override {
    // The callers' threads share this store, and the map's counters need the lock.
    std::lock_guard lock(appended_mu);
    for (const reflect::Dynamic& d : records) ++stored[d.As<analytics::AnalyticsRecord>()->OrgID];
    return {};
  }
  std::mutex appended_mu;
  std::map<std::string, int> stored;
};

// Of this batch only kOwnPerBatch current records and one legacy record may be stored. The others
// name another organisation, carry an unreadable time or, like the closing 7, are no object. The 7
// also follows the last comma, which keeps the array valid JSON.
std::string MixedBatch(const std::string& own, const std::string& other, const std::string& ts) {
  std::string json = "[";
  for (int i = 0; i < kOwnPerBatch; ++i) {
    json += R"({"org_id":")" + own + R"(","api_id":"a","timestamp":")" + ts + R"("},)";
  }
  json += R"({"org_id":")" + other + R"(","api_id":"a","timestamp":")" + ts + R"("},)";
  json += R"({"OrgID":")" + own + R"(","APIID":"b","TimeStamp":")" + ts + R"("},)";
  json += R"({"org_id":")" + own + R"(","timestamp":"not a time"},)";
  return json + "7]";
}

TEST(AnalyticsIntakeStressTest, ConcurrentBatchesKeepEachCallersRecords) {
  config::SetGlobal([](config::KespConfig* c) { *c = config::KespConfig(); });
  auto store = std::make_shared<IntakeTallyStore>();
  ASSERT_FALSE(store->Connect());
  std::vector<std::string> orgs;
  for (int i = 0; i < kStressOrgs; ++i) {
    orgs.push_back("stress-intake-" + std::to_string(::getpid()) + "-" + std::to_string(i));
    store->Organizations[orgs.back()].HybridEnabled = true;
  }
  DBLoader loader(store);
  const std::string ts = base::Time::Now().UTC().FormatRFC3339Nano();

  // Each thread adds only to its own int, so no lock is needed; the elements of a
  // std::vector<bool> could not be shared out this way.
  std::vector<int> failures(kStressOrgs, 0);
  std::vector<std::thread> callers;
  for (int i = 0; i < kStressOrgs; ++i) {
    callers.emplace_back([&, i] {
      // The foreign record names the next caller in a ring, 5 pointing back to 0. A leaked record
      // would therefore raise a count that is checked below.
      const std::string batch = MixedBatch(orgs[i], orgs[(i + 1) % kStressOrgs], ts);
      for (int b = 0; b < kStressBatches; ++b) {
        failures[i] += bool(loader.StoreAnalytics(batch, orgs[i]));
      }
    });
  }
  // The counts are read without the lock afterwards, which is sound only once all callers have
  // ended.
  for (std::thread& t : callers) t.join();

  const std::map<std::string, int>& stored = store->stored;
  for (int i = 0; i < kStressOrgs; ++i) {
    EXPECT_EQ(failures[i], 0) << orgs[i];
    // The organisation's current records and its legacy one, per batch.
    EXPECT_EQ(stored.count(orgs[i]) ? stored.at(orgs[i]) : 0, kStressBatches * (kOwnPerBatch + 1))
        << orgs[i];
    ClientsCache().Delete(orgs[i]);
  }
  // No organisation beyond the callers may have gained an entry.
  EXPECT_EQ(stored.size(), size_t(kStressOrgs));
}

}  // namespace
}  // namespace norq::storage
