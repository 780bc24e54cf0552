/*
 * Tests the aggregate Mongo ulvo: the ranking of common tag prefixes, the choice of aggregation
 * time, self-healing, and the documents written per organisation. The prefix test needs no
 * service; the fixture's tests use the MongoDB named by NORQ_TEST_MONGO_URL and are skipped
 * without it. The fixture collects log output in lines_ and opens its own store, with which tests
 * count documents and TearDown drops the collections listed in drop_.
 */
#include "analytics/ulvos/mongo_aggregate_ulvo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "analytics/logger/log.h"
#include "analytics/ulvos/mongo_ulvo.h"

namespace norq::analytics::ulvos {
namespace {

using reflect::Dynamic;

// An empty result means no database is configured, which SetUp takes as the signal to skip.
std::string StandinURL() {
  const char* url = std::getenv("NORQ_TEST_MONGO_URL");
  return url == nullptr ? "" : std::string(url) + "/norq_ulvos_aggregate_test";
}

// Of the six pairs in the first case four differ at the first byte, leaving ap and ban. A pair
// with an empty string counts as sharing the empty prefix, while x1 and y1 share nothing and yield
// no entry. A single tag comes back as it is.
TEST(CommonPrefixTest, CountsThePrefixOfEachPair) {
  struct Case {
    std::vector<std::string> tags;
    std::vector<std::string> want;  // sorted for comparison
  } cases[] = {
      {{"apple", "apricot", "banana", "band"}, {"ap", "ban"}},
      {{"a", ""}, {""}},
      {{"only"}, {"only"}},
      {{"x1", "y1"}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got = getListOfCommonPrefix(c.tags);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.want);
  }
  std::vector<std::string> ranked = getListOfCommonPrefix({"k-a", "k-b", "k-c", "zz1", "zz2"});
  ASSERT_FALSE(ranked.empty());
  EXPECT_EQ(ranked.front(), "k-") << "three pairs share k-, one shares zz";
}

class MongoAggregateUlvoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (StandinURL().empty()) {
      const char* req = std::getenv("NORQ_TEST_REQUIRE_SERVICES");
      // With NORQ_TEST_REQUIRE_SERVICES set to 1 a missing database fails the run, so that the
      // tests cannot drop out unnoticed.
      if (req != nullptr && std::string(req) == "1") FAIL() << "NORQ_TEST_MONGO_URL unset";
      GTEST_SKIP() << "NORQ_TEST_MONGO_URL is not set (run scripts/test-services start)";
    }
    suffix_ = std::to_string(getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    auto& log = analytics::logger::Log();
    log.SetLevel(::norq::logger::Level::kDebug);
    log.SetTerminal(false);
    // The callback captures this, so TearDown has to detach it before the fixture is destroyed.
    log.SetOutput([this](std::string_view line) { lines_ += line; });
    persistent::ClientOpts opts;
    opts.ConnectionString = StandinURL();
    opts.Type = persistent::kMongoGo;
    ASSERT_FALSE(persistent::NewPersistentStorage(opts, &store_));
  }
  void TearDown() override {
    // gtest calls TearDown after a skipped or failed SetUp too, when store_ may still be null.
    for (const std::string& name : drop_) {
      dbObject row{name};
      if (store_) (void)store_->Drop(base::Context(), &row);
    }
    analytics::logger::Log().SetOutput(nullptr);
  }
  void Init(MongoAggregateUlvo& w, Dynamic::Object settings) {
    // Each test has a bucket state of its own.
    settings["mongo_url"] = Dynamic::Of(StandinURL() + "?appname=" + suffix_);
    ASSERT_FALSE(w.Init(Dynamic::Of(settings)));
  }
  int64_t Count(const std::string& collection) {
    dbObject row{collection};
    int64_t n = 0;
    EXPECT_FALSE(store_->Count(base::Context(), &row, {}, &n));
    return n;
  }

  std::string suffix_;
  std::vector<std::string> drop_;
  std::shared_ptr<persistent::PersistentStorage> store_;
  std::string lines_;
};

TEST_F(MongoAggregateUlvoTest, AggregationTimeDefaults) {
  struct Case {
    reflect::GoInt configured;
    bool perMinute;
    int64_t want;
    // Whether the fallback to 60 must be logged; the per-minute switch overrides 30 with 1 and
    // does so without that warning.
    bool warned;
  } cases[] = {{0, false, 60, true}, {61, false, 60, true},  {-5, false, 60, true},
               {1, false, 1, false}, {60, false, 60, false}, {30, true, 1, false}};
  for (const auto& c : cases) {
    MongoAggregateUlvo w;
    // Cleared per case, or the warning of an earlier one would satisfy a later check.
    lines_.clear();
    Init(w, {{"aggregation_time", Dynamic::Of(c.configured)},
             {"store_analytics_per_minute", Dynamic::Of(c.perMinute)}});
    EXPECT_EQ(w.AggregationTime(), c.want) << c.configured;
    EXPECT_EQ(lines_.find("Defaulting to 60") != std::string::npos, c.warned) << c.configured;
  }
}

TEST_F(MongoAggregateUlvoTest, SelfHealingHalvesUntilOneMinute) {
  MongoAggregateUlvo w;
  Init(w, {{"enable_aggregate_self_healing", Dynamic::Of(true)}});
  const base::Error size = base::New("x: Request size is too large: y");
  std::vector<int64_t> times;
  while (w.ShouldSelfHeal(size)) times.push_back(w.AggregationTime());
  // Integer halving from the default of 60 takes 15 to 7 and 7 to 3. At 1 the call returns false,
  // which ends the loop.
  EXPECT_EQ(times, (std::vector<int64_t>{30, 15, 7, 3, 1}));
  EXPECT_THAT(lines_, ::testing::HasSubstr("unable to reduce it further"));

  MongoAggregateUlvo off;
  Init(off, {});
  // The message is one that would trigger healing, so the refusal comes from the switch being off.
  EXPECT_FALSE(off.ShouldSelfHeal(base::New("Size must be between 0 and 16793600")));
  EXPECT_EQ(off.AggregationTime(), 60);
  MongoAggregateUlvo on;
  Init(on, {{"enable_aggregate_self_healing", Dynamic::Of(true)}});
  EXPECT_FALSE(on.ShouldSelfHeal(base::New("duplicate key")));
  EXPECT_TRUE(on.ShouldSelfHeal(base::New("write: Size must be between 0 and 16793600 (x)")));
}

TEST_F(MongoAggregateUlvoTest, WritesEachOrganisationAndTheMixedCollection) {
  const std::string a = "orga" + std::to_string(getpid()), b = "orgb" + std::to_string(getpid());
  // Listed before the write, so the collections are dropped even when an assertion ends the test
  // early.
  drop_ = {kAggregateCollectionPrefix + a, kAggregateCollectionPrefix + b,
           kAggregateMixedCollection};
  MongoAggregateUlvo w;
  Init(w, {{"use_mixed_collection", Dynamic::Of(true)}});
  auto record = [](std::string org) {
    AnalyticsRecord r;
    r.OrgID = std::move(org);
    r.APIID = "api";
    r.ResponseCode = 200;
    r.TimeStamp = base::Time::Now();
    return Dynamic::Of(r);
  };
  ASSERT_FALSE(w.WriteData(base::Context(), {record(a), record(b), record(a)}));
  // The two records of the first organisation are merged into one document.
  EXPECT_EQ(Count(kAggregateCollectionPrefix + a), 1);
  EXPECT_EQ(Count(kAggregateCollectionPrefix + b), 1);
  // A lower bound, because the mixed collection has a fixed name and other runs on the same
  // database may add to it.
  EXPECT_GE(Count(kAggregateMixedCollection), 2);
  // An organisation id that is not of the stored form never names a
  // collection.
  AnalyticsRecordAggregate bad;
  bad.OrgID = "x.$cmd";
  EXPECT_TRUE(w.DoAggregatedWriting(base::Context(), bad, false));
}

}  // namespace
}  // namespace norq::analytics::ulvos
