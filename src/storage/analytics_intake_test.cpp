/*
 * Tests the intake from parsing up to the write. The first tests call the parsers and the time
 * check directly; the fixture then drives a DBLoader over an in-memory store and looks at what
 * that store received, with a variant of the store that fails chosen writes. The last test hands
 * records to a Redis list instead. The configuration, the log sink, the client cache and
 * AnalyticsStore are shared by the whole process, so tests set them before use and put back what
 * would disturb the next one.
 */
#include "storage/analytics_intake.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "config/snapshot.h"
#include "encoding/msgpack/decode.h"
#include "internal/storage/temporal/storage_manager.h"
#include "storage/db_loader.h"
#include "storage/package_log.h"
#include "storage/storage.h"
#include "storage/testing_store_test.h"

namespace norq::storage {
namespace {

using analytics::AnalyticsRecord;

// The current time lies within the accepted range, so records stamped with it are dropped only for
// other reasons.
std::string Now() { return base::Time::Now().UTC().FormatRFC3339Nano(); }

TEST(GetAnalyticsAndOrgIDTest, ReadsCurrentAndLegacyElements) {
  // records counts what was kept, org is the organisation named last, and ok tells whether the
  // parser succeeds. The two can differ: a skipped element may name the batch without adding a
  // record.
  struct Case {
    std::string name, json;
    size_t records;
    std::string org;
    bool ok;
  };
  const Case cases[] = {
      {"current then legacy",
       R"([{"org_id":"o1","api_id":"a","response_code":200},{"OrgID":"o2","APIID":"b","Month":3}])",
       2, "o2", true},
      {"legacy that does not decode still names the org",
       R"([{"org_id":"o1"},{"OrgID":"o3","Day":"not a number"}])", 1, "o3", true},
      {"case of the key matters", R"([{"ORG_ID":"o1"}])", 0, "", false},
      {"the exact key decides beside another case of it",
       R"([{"org_id":"o1","ORG_ID":"o2"},{"ORG_ID":"o3","org_id":"o4"}])", 2, "o4", true},
      {"a time that does not parse skips the element yet names the org",
       R"([{"org_id":"o1"},{"timestamp":"nope","org_id":"o5"}])", 1, "o5", true},
      {"a member of the wrong type skips the element", R"([{"org_id":"o1","api_id":5}])", 0, "",
       false},
      {"an org_id other than text leaves the legacy member",
       R"([{"org_id":5,"OrgID":"o6","APIID":"c"}])", 1, "o6", true},
      {"an org_id inside a member is no org_id", R"([{"geo":{"org_id":"o1"}}])", 0, "", false},
      {"elements other than objects", R"([null,7,"x",[{"org_id":"o1"}]])", 0, "", false},
      {"no org member", R"([{"api_id":"a"}])", 0, "", false},
      {"empty org", R"([{"org_id":""}])", 0, "", false},
      {"empty array", "[]", 0, "", false},
      {"object", R"({"org_id":"o1"})", 0, "", false},
      {"not JSON", "nope", 0, "", false},
  };
  for (const Case& c : cases) {
    store::AnalyticsBatch records;
    std::string org;
    base::Error err = getAnalyticsAndOrgID(c.json, &records, &org);
    EXPECT_EQ(!err, c.ok) << c.name;
    if (err) {
      EXPECT_EQ(err.Message(), kInvalidAnalytic) << c.name;
    }
    EXPECT_EQ(records.size(), c.records) << c.name;
    // The organisation is compared only on success, because a failure may leave one behind: the
    // case with "api_id":5 ends with "o1" although its org is listed as empty.
    if (c.ok) {
      EXPECT_EQ(org, c.org) << c.name;
    }
  }
  store::AnalyticsBatch records;
  std::string org;
  // Follows single legacy members, nested ones included, into the current record type, which the
  // table above does not look at.
  ASSERT_FALSE(getAnalyticsAndOrgID(
      R"([{"OrgID":"o2","APIID":"b","Month":3,"Geo":{"Country":{"ISOCode":"DE"}},"Latency":{"Total":7}}])",
      &records, &org));
  const auto* legacy = records[0].As<AnalyticsRecord>();
  // The kept record has the current type although the element was a legacy one; As gives null for
  // another type.
  ASSERT_NE(legacy, nullptr);
  EXPECT_EQ(legacy->APIID, "b");
  EXPECT_EQ(legacy->Month, 3);
  EXPECT_EQ(legacy->Geo.Country.ISOCode, "DE");
  EXPECT_EQ(legacy->Latency.Total, 7);
}

// The record takes the last member of any case: an "org_id" beside an
// "ORG_ID" names the batch, and the record belongs to the other one.
TEST(GetAnalyticsAndOrgIDTest, TheExactKeyNamesTheBatchTheRecordKeepsItsOwn) {
  store::AnalyticsBatch records;
  std::string org;
  ASSERT_FALSE(
      getAnalyticsAndOrgID(R"([{"org_id":"o1","ORG_ID":"o2","api_id":"a"}])", &records, &org));
  // Batch and record disagree here, so filtering for caller "o1" would drop this record:
  // keepCallersRecords compares the record's own OrgID.
  EXPECT_EQ(org, "o1");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].As<AnalyticsRecord>()->OrgID, "o2");
  EXPECT_EQ(records[0].As<AnalyticsRecord>()->APIID, "a");
}

TEST(SaneAnalyticsTimeTest, AcceptsYears2000To9999UpToOneDayAhead) {
  // A fixed instant in June 2025 keeps the limits independent of the clock.
  const base::Time now = base::Time::Unix(1750000000, 0).UTC();
  EXPECT_TRUE(saneAnalyticsTime(now, now));
  // Exactly 24 hours ahead is the limit and still accepted; 25 hours is beyond it.
  EXPECT_TRUE(saneAnalyticsTime(now.Add(base::kHour * 24), now));
  EXPECT_FALSE(saneAnalyticsTime(now.Add(base::kHour * 25), now));
  EXPECT_TRUE(saneAnalyticsTime(
      base::Time::FromCivil(2000, 1, 1, 0, 0, 0, 0, 0, base::Time::Zone::kUTC, "UTC"), now));
  // One second before the earliest accepted instant.
  EXPECT_FALSE(saneAnalyticsTime(
      base::Time::FromCivil(1999, 12, 31, 23, 59, 59, 0, 0, base::Time::Zone::kUTC, "UTC"), now));
  // A default-constructed time is out of range as well.
  EXPECT_FALSE(saneAnalyticsTime(base::Time(), now));
}

// The intake over an in-memory store whose organisations are hybrid
// unless the test says otherwise.
class IntakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Replaces the whole configuration, because other tests switch flags that would otherwise
    // carry over into this one.
    config::SetGlobal([](config::KespConfig* c) { *c = config::KespConfig(); });
    store_ = std::make_shared<testing::CountingStore>();
    ASSERT_FALSE(store_->Connect());
    // Process id and test name make the organisation unique, so a hybrid status cached by one test
    // cannot answer for another.
    org_ = "intake-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    store_->Organizations[org_].HybridEnabled = true;
    loader_ = std::make_unique<DBLoader>(store_);
  }
  void TearDown() override {
    ClientsCache().Delete(org_);
    // Some tests use a second organisation with this prefix, whose cached status has to go too.
    ClientsCache().Delete("cold-" + org_);
  }

  // The default time stamp is evaluated at each call, so a batch is stamped when it is built. The
  // records differ only in their organisation.
  std::string Batch(const std::vector<std::string>& orgs, const std::string& ts = Now()) {
    std::string json = "[";
    for (size_t i = 0; i < orgs.size(); ++i) {
      if (i > 0) json += ",";
      json += R"({"org_id":")" + orgs[i] + R"(","api_id":"a","timestamp":")" + ts + R"("})";
    }
    return json + "]";
  }

  std::shared_ptr<testing::CountingStore> store_;
  std::unique_ptr<DBLoader> loader_;
  std::string org_;
};

TEST_F(IntakeTest, OnlyTheCallersTimelyRecordsAreWritten) {
  ASSERT_FALSE(loader_->StoreAnalytics(Batch({org_, "intruder", org_}), org_));
  // Of three records the one of "intruder" is dropped before writing, so the raw, selective and
  // aggregate writes each receive the same two.
  EXPECT_EQ(store_->StoredAnalytics.size(), 2u);
  EXPECT_EQ(store_->StoredSelectiveAnalytics.size(), 2u);
  EXPECT_EQ(store_->StoredAggregateAnalytics.size(), 2u);

  // Naming another organisation throughout writes nothing at all.
  store_->StoredAnalytics.clear();
  // Dropping records is no error for the caller, even when none is left. The store was cleared
  // first, since the two records from above would hide that nothing was written.
  ASSERT_FALSE(loader_->StoreAnalytics(Batch({"intruder"}), org_));
  EXPECT_TRUE(store_->StoredAnalytics.empty());

  // 48 hours ahead is past the one-day limit, and 1970 is before the year 2000; both batches are
  // accepted and written nowhere.
  const std::string far = base::Time::Now().Add(base::kHour * 48).UTC().FormatRFC3339Nano();
  ASSERT_FALSE(loader_->StoreAnalytics(Batch({org_}, far), org_));
  ASSERT_FALSE(loader_->StoreAnalytics(Batch({org_}, "1970-01-01T00:00:00Z"), org_));
  EXPECT_TRUE(store_->StoredAnalytics.empty());
}

TEST_F(IntakeTest, RefusalsAndSwitches) {
  // A text that is no array fails in the parser, before the hybrid status matters.
  EXPECT_EQ(loader_->StoreAnalytics("{}", org_).Message(), kInvalidAnalytic);
  // The store does not know this organisation yet, so its status cannot be told, which is a
  // different answer from a known "not hybrid". This call has to come before the entry is added
  // below.
  EXPECT_EQ(loader_->StoreAnalytics(Batch({"cold-" + org_}), "cold-" + org_).Message(),
            kHybridStatusError);
  // The answer changes with the next call, so the failed lookup above must not have been
  // remembered.
  store_->Organizations["cold-" + org_].HybridEnabled = false;
  EXPECT_EQ(loader_->StoreAnalytics(Batch({"cold-" + org_}), "cold-" + org_).Message(), kNotHybrid);
  EXPECT_EQ(loader_->StoreMCPAnalytics(Batch({"cold-" + org_}), "cold-" + org_).Message(),
            kNotHybrid);

  // Changes two switches and leaves the rest of the configuration as SetUp made it.
  config::SetGlobal([](config::KespConfig* c) {
    c->DontStoreSelective = true;
    c->DontStoreAggregates = true;
  });
  ASSERT_FALSE(loader_->StoreAnalytics(Batch({org_}), org_));
  // The switches stop the selective and aggregate writes only; the raw records are still stored.
  EXPECT_EQ(store_->StoredAnalytics.size(), 1u);
  EXPECT_TRUE(store_->StoredSelectiveAnalytics.empty());
  EXPECT_TRUE(store_->StoredAggregateAnalytics.empty());
  ASSERT_FALSE(loader_->StoreMCPAnalytics(Batch({org_, org_}), org_));
  EXPECT_EQ(store_->StoredMCPAnalytics.size(), 2u);
}

TEST_F(IntakeTest, AggregatesOfOtherOrganisationsAreDropped) {
  const std::string ts = Now();
  const std::string cold = "cold-" + org_;
  // A known organisation that is not hybrid, in contrast to an unknown one, whose aggregates are
  // answered with an error.
  store_->Organizations[cold].HybridEnabled = false;
  const std::string json = "{\"" + org_ + "\":{\"timestamp\":\"" + ts +
                           "\"},\"intruder\":{\"timestamp\":\"" + ts + "\"}}";
  // The caller's entry is kept and the other one dropped, without an error for the batch.
  ASSERT_FALSE(loader_->StoreAggregatedAnalytics(json, org_));
  EXPECT_EQ(store_->StoredAlreadyAggregateAnalytics[org_].size(), 1u);
  EXPECT_FALSE(store_->StoredAlreadyAggregateAnalytics.contains("intruder"));

  ASSERT_FALSE(
      loader_->StoreAggregatedAnalytics("{\"" + cold + "\":{\"timestamp\":\"" + ts + "\"}}", cold));
  // The call above succeeded although nothing was stored: raw batches of such an organisation are
  // answered with kNotHybrid, aggregates are dropped quietly.
  EXPECT_FALSE(store_->StoredAlreadyAggregateAnalytics.contains(cold));

  // For MCP the organisation is read from inside each aggregate. api2 names another one, and api3
  // names none, which does not match the caller either.
  const std::string mcp = "{\"api1\":{\"OrgID\":\"" + org_ + "\",\"timestamp\":\"" + ts +
                          "\"},\"api2\":{\"OrgID\":\"intruder\",\"timestamp\":\"" + ts +
                          "\"},\"api3\":{\"timestamp\":\"" + ts + "\"}}";
  ASSERT_FALSE(loader_->StoreMCPAggregatedAnalytics(mcp, org_));
  EXPECT_EQ(store_->StoredMCPAggregateAnalytics["api1"].size(), 1u);
  EXPECT_FALSE(store_->StoredMCPAggregateAnalytics.contains("api2"));
  EXPECT_FALSE(store_->StoredMCPAggregateAnalytics.contains("api3"));
}

// Writes that fail as the test says; everything else as the in-memory
// store does it.
class FailingWritesStore : public testing::CountingStore {
 public:
  // Returns before the base class is called, so a refused write leaves no trace in the stored
  // records.
  base::Error StoreAnalytics(const store::AnalyticsBatch& records) override {
    return raw_fails ? base::New("raw refused") : CountingStore::StoreAnalytics(records);
  }
  base::Error StoreAggregateAnalytics(const store::AnalyticsBatch& records) override {
    return aggregate_fails ? base::New("aggregate refused")
                           : CountingStore::StoreAggregateAnalytics(records);
  }
  base::Error StoreMCPAlreadyAggregatedAnalytics(
      const std::string& api_id, const analytics::MCPRecordAggregate& aggregate) override {
    // Refuses by API, so that one batch can be stored in part.
    if (mcp_refused.contains(api_id)) return base::New("mcp aggregate refused");
    return CountingStore::StoreMCPAlreadyAggregatedAnalytics(api_id, aggregate);
  }
  // The flags are read at each write, which lets one connected store serve all cases of a table.
  // The selective write has no flag, so these cases say nothing about its failure.
  bool raw_fails = false, aggregate_fails = false;
  std::set<std::string> mcp_refused;
};

TEST_F(IntakeTest, ABatchNothingOfWhichWasStoredIsRefused) {
  auto failing = std::make_shared<FailingWritesStore>();
  ASSERT_FALSE(failing->Connect());
  failing->Organizations[org_].HybridEnabled = true;
  DBLoader loader(failing);
  // A batch is refused when the raw write fails and no aggregate write makes up for it, because
  // that write failed too or is switched off. In the third case the raw write fails but the
  // aggregates go in, so the caller gets no error.
  struct Case {
    const char* name;
    bool raw_fails, aggregate_fails, dont_store_aggregates, refused;
  } cases[] = {
      {"both writes fail", true, true, false, true},
      {"raw fails, aggregates off", true, false, true, true},
      {"aggregates stored", true, false, false, false},
      {"raw stored", false, true, false, false},
  };
  for (const Case& c : cases) {
    failing->raw_fails = c.raw_fails;
    failing->aggregate_fails = c.aggregate_fails;
    // Set in every round, to false as well; otherwise the true of the second case would still hold
    // in the third.
    config::SetGlobal(
        [&](config::KespConfig* k) { k->DontStoreAggregates = c.dont_store_aggregates; });
    base::Error err = loader.StoreAnalytics(Batch({org_}), org_);
    EXPECT_EQ(bool(err), c.refused) << c.name;
    if (err) {
      // When both writes fail, the raw write's error is the one passed on to the caller.
      EXPECT_EQ(err.Message(), std::string(kAnalyticsNotStored) + ": raw refused") << c.name;
    }
  }
}

// The aggregates of one batch, one per API: refused only when none of them
// went in.
TEST_F(IntakeTest, AggregatesAreRefusedOnlyWhenNoneWasStored) {
  auto failing = std::make_shared<FailingWritesStore>();
  ASSERT_FALSE(failing->Connect());
  failing->Organizations[org_].HybridEnabled = true;
  DBLoader loader(failing);
  const std::string ts = Now();
  // Both aggregates belong to the caller, so neither is filtered out and only the store's refusals
  // decide the answer.
  const std::string batch = "{\"api1\":{\"OrgID\":\"" + org_ + "\",\"timestamp\":\"" + ts +
                            "\"},\"api2\":{\"OrgID\":\"" + org_ + "\",\"timestamp\":\"" + ts +
                            "\"}}";
  struct Case {
    const char* name;
    std::set<std::string> refused;
    std::string answer;
  } cases[] = {
      {"all stored", {}, ""},
      {"one of two refused", {"api2"}, ""},
      {"both refused",
       {"api1", "api2"},
       std::string(kAnalyticsNotStored) + ": mcp aggregate refused"},
  };
  for (const Case& c : cases) {
    // The refusals are replaced for each case, not added to those of the case before.
    failing->mcp_refused = c.refused;
    std::string logged;
    package_log.SetOutput([&](std::string_view line) { logged += line; });
    base::Error err = loader.StoreMCPAggregatedAnalytics(batch, org_);
    package_log.SetOutput(nullptr);
    EXPECT_EQ(err ? err.Message() : "", c.answer) << c.name;
    // Of two aggregates, exactly one refusal means a partial store. That must be logged, since the
    // caller's answer is then the same as for a complete one; with none or both refused the line
    // must be absent.
    EXPECT_EQ(logged.find("MCP aggregated analytics were stored in part") != std::string::npos,
              c.refused.size() == 1)
        << c.name << ": " << logged;
  }
}

TEST_F(IntakeTest, WithoutAStoreEveryPathAnswersAnError) {
  // Built without a store. The batches below are valid and name the caller, so the missing store
  // is what they fail on.
  DBLoader unconnected;
  const std::string aggregate = "{\"" + org_ + "\":{\"timestamp\":\"" + Now() + "\"}}";
  const std::string mcp = "{\"api1\":{\"OrgID\":\"" + org_ + "\",\"timestamp\":\"" + Now() + "\"}}";
  std::string logged;
  package_log.SetOutput([&](std::string_view line) { logged += line; });
  EXPECT_EQ(unconnected.StoreAggregatedAnalytics(aggregate, org_).Message(), kDBNotConnected);
  EXPECT_EQ(unconnected.StoreMCPAggregatedAnalytics(mcp, org_).Message(), kDBNotConnected);
  package_log.SetOutput(nullptr);
  // The refusal is logged as well as returned, with a separate line for each kind of aggregate.
  EXPECT_NE(logged.find("Could not store aggregated analytics: db is not connected"),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("Could not store MCP aggregated analytics: db is not connected"),
            std::string::npos)
      << logged;
  // A batch that does not decode is answered as before.
  EXPECT_FALSE(unconnected.StoreAggregatedAnalytics("not json", org_));
}

TEST_F(IntakeTest, AggregatesWhoseHybridStatusIsUnknownAreRefused) {
  // This organisation is never added to the store, so its status stays unknown. Unlike a known
  // organisation that is not hybrid, it gets an error in place of a quiet drop.
  const std::string cold = "cold-" + org_;
  const std::string ts = Now();
  EXPECT_EQ(
      loader_->StoreAggregatedAnalytics("{\"" + cold + "\":{\"timestamp\":\"" + ts + "\"}}", cold)
          .Message(),
      kHybridStatusError);
  EXPECT_EQ(loader_
                ->StoreMCPAggregatedAnalytics(
                    "{\"api1\":{\"OrgID\":\"" + cold + "\",\"timestamp\":\"" + ts + "\"}}", cold)
                .Message(),
            kHybridStatusError);
  EXPECT_FALSE(store_->StoredAlreadyAggregateAnalytics.contains(cold));
}

TEST_F(IntakeTest, ForwardedRecordsReachTheHandOffListAsMessagePack) {
  const char* addr = std::getenv("NORQ_TEST_REDIS_ADDR");
  // An address that is set but empty counts as not set.
  if (!addr || !*addr) {
    if (std::getenv("NORQ_TEST_REQUIRE_SERVICES")) FAIL() << "NORQ_TEST_REDIS_ADDR is not set";
    GTEST_SKIP() << "NORQ_TEST_REDIS_ADDR is not set";
  }
  config::StorageConfig cfg;
  cfg.Addrs = reflect::Slice<std::string>{addr};
  // The process id keeps this run's keys apart on a shared server, and lets the deletions by
  // pattern below reach only the keys under this prefix.
  const std::string prefix = "norq-store-test-" + std::to_string(::getpid()) + "-analytics-";
  auto manager = std::make_shared<StorageManager>(
      prefix, true, cfg, false, std::make_shared<internal::storage::temporal::ConnectorSlots>());
  ASSERT_FALSE(manager->Connect());
  // With forwarding switched on below, records go to this process-wide store instead of the
  // loader's own, hence the check that store_ stays empty.
  AnalyticsStore = manager;
  config::SetGlobal([](config::KespConfig* c) { c->ForwardAnalyticsToUlvo = true; });

  ASSERT_FALSE(loader_->StoreAnalytics(Batch({org_, org_, org_}), org_));
  EXPECT_TRUE(store_->StoredAnalytics.empty());
  std::vector<std::string> elements;
  // The range from 0 to -1 covers the whole Redis list.
  ASSERT_FALSE(manager->GetListRange(std::string(kHandOffList), 0, -1, &elements));
  ASSERT_EQ(elements.size(), 3u);
  AnalyticsRecord back;
  ASSERT_FALSE(encoding::msgpack::Unmarshal(elements[0], &back));
  EXPECT_EQ(back.OrgID, org_);
  // The time stamp travels as [seconds, nanoseconds], never as text.
  const size_t at = elements[0].find("\xa9TimeStamp");
  ASSERT_NE(at, std::string::npos);
  // In MessagePack 0xa9 announces a text of nine bytes, the key TimeStamp. Header and key take ten
  // bytes, so the value starts at at + 10, where 0x92 announces an array of two elements.
  EXPECT_EQ(uint8_t(elements[0][at + 10]), 0x92);

  config::SetGlobal([](config::KespConfig* c) { c->EnableMultipleAnalyticsKeys = true; });
  ASSERT_FALSE(loader_->StoreAnalytics(Batch({org_, org_, org_}), org_));
  size_t numbered = 0, lists = 0;
  // Sums over all ten numbered lists because the test does not assume which one is chosen. The
  // batch must stay together: three elements in total, all in one list.
  for (int i = 0; i < 10; ++i) {
    std::vector<std::string> got;
    ASSERT_FALSE(
        manager->GetListRange(std::string(kHandOffList) + "_" + std::to_string(i), 0, -1, &got));
    numbered += got.size();
    lists += !got.empty();
  }
  EXPECT_EQ(numbered, 3u);
  EXPECT_EQ(lists, 1u);

  // A list Redis refuses to append to (a text stands at its name): the
  // batch is refused, and taken once the list can be written again.
  config::SetGlobal([](config::KespConfig* c) { c->EnableMultipleAnalyticsKeys = false; });
  // Clears the plain and the numbered lists, so that the next key can take the list's name.
  manager->DeleteScanMatch(manager->KeyPrefix() + "*");
  // A plain text under the list's name makes Redis answer an append with WRONGTYPE.
  ASSERT_FALSE(manager->SetKey(std::string(kHandOffList), "not a list", 0));
  base::Error refused = loader_->StoreAnalytics(Batch({org_, org_}), org_);
  ASSERT_TRUE(refused);
  // Searching backwards from position 0 can match only at the start, so this checks the prefix.
  EXPECT_EQ(refused.Message().rfind(std::string(kAnalyticsNotHandedOff) + ": ", 0), 0u)
      << refused.Message();
  EXPECT_NE(refused.Message().find("WRONGTYPE"), std::string::npos) << refused.Message();
  EXPECT_TRUE(loader_->StoreMCPAnalytics(Batch({org_}), org_));
  // Removing the text frees the name, and the same kind of batch is then accepted without
  // reconnecting.
  manager->DeleteKey(std::string(kHandOffList));
  ASSERT_FALSE(loader_->StoreAnalytics(Batch({org_, org_}), org_));
  ASSERT_FALSE(manager->GetListRange(std::string(kHandOffList), 0, -1, &elements));
  // The range replaces the three elements read earlier, so 2 is the content of the new list alone.
  EXPECT_EQ(elements.size(), 2u);
  manager->DeleteScanMatch(manager->KeyPrefix() + "*");
  // The store is shared by the process, so it is released for the tests that follow.
  AnalyticsStore.reset();
}

}  // namespace
}  // namespace norq::storage
