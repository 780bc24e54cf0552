#include "analytics/ulvos/mongodb/mongo_aggregate_ulvo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "analytics/logger/log.h"
#include "analytics/ulvos/mongodb/mongo_ulvo.h"
#include "encoding/bson/marshal.h"
#include "testing_mongo_refusal_proxy.h"

namespace norq::analytics::ulvos::mongodb {
namespace {

using reflect::Dynamic;

std::string AggregateStandinURL() {
  const char* url = std::getenv("NORQ_TEST_MONGO_URL");
  return url == nullptr ? "" : std::string(url) + "/norq_ulvos_aggregate_test";
}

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

using persistent::model::DBM;
using persistent::model::DBObject;
using Store = persistent::PersistentStorage;

// The stand-in server stores documents of any size. This store in front of
// it refuses, as MongoDB does with its own limit, an upsert whose matched
// document already exceeds limit bytes; everything else goes through.
class SizeLimitedStore : public Store {
 public:
  SizeLimitedStore(std::shared_ptr<Store> inner, size_t limit)
      : inner_(std::move(inner)), limit_(limit) {}

  base::Error Upsert(const Context& ctx, DBObject row, const DBM& query,
                     const DBM& update) override {
    DBM existing;
    if (!inner_->Query(ctx, row, &existing, query)) {
      std::string encoded;
      if (base::Error err = encoding::bson::Marshal(existing, &encoded)) return err;
      if (encoded.size() > limit_) {
        return base::Errorf("write exception: Resulting document after update is larger than %d",
                            limit_);
      }
    }
    return inner_->Upsert(ctx, row, query, update);
  }

  base::Error Aggregate(const Context& c, DBObject r, const std::vector<DBM>& p,
                        std::vector<DBM>* o) override {
    return inner_->Aggregate(c, r, p, o);
  }
  base::Error BulkUpdate(const Context& c, const std::vector<DBObject>& r,
                         const std::vector<DBM>& q) override {
    return inner_->BulkUpdate(c, r, q);
  }
  base::Error CleanIndexes(const Context& c, DBObject r) override {
    return inner_->CleanIndexes(c, r);
  }
  base::Error Count(const Context& c, DBObject r, const std::vector<DBM>& f, int64_t* n) override {
    return inner_->Count(c, r, f, n);
  }
  base::Error CreateIndex(const Context& c, DBObject r,
                          const persistent::model::Index& i) override {
    return inner_->CreateIndex(c, r, i);
  }
  base::Error DBTableStats(const Context& c, DBObject r, DBM* o) override {
    return inner_->DBTableStats(c, r, o);
  }
  base::Error Delete(const Context& c, DBObject r, const std::vector<DBM>& q) override {
    return inner_->Delete(c, r, q);
  }
  base::Error Drop(const Context& c, DBObject r) override { return inner_->Drop(c, r); }
  base::Error DropDatabase(const Context& c) override { return inner_->DropDatabase(c); }
  base::Error DropTable(const Context& c, const std::string& n, int64_t* d) override {
    return inner_->DropTable(c, n, d);
  }
  base::Error GetDatabaseInfo(const Context& c, persistent::utils::Info* o) override {
    return inner_->GetDatabaseInfo(c, o);
  }
  base::Error GetIndexes(const Context& c, DBObject r,
                         std::vector<persistent::model::Index>* o) override {
    return inner_->GetIndexes(c, r, o);
  }
  base::Error GetTables(const Context& c, std::vector<std::string>* o) override {
    return inner_->GetTables(c, o);
  }
  base::Error HasTable(const Context& c, const std::string& n, bool* o) override {
    return inner_->HasTable(c, n, o);
  }
  base::Error Insert(const Context& c, const std::vector<DBObject>& r) override {
    return inner_->Insert(c, r);
  }
  base::Error Migrate(const Context& c, const std::vector<DBObject>& r,
                      const std::vector<DBM>& o) override {
    return inner_->Migrate(c, r, o);
  }
  base::Error Ping(const Context& c) override { return inner_->Ping(c); }
  base::Error Query(const Context& c, DBObject r, persistent::model::AnyPtr o,
                    const DBM& q) override {
    return inner_->Query(c, r, o, q);
  }
  base::Error Update(const Context& c, DBObject r, const std::vector<DBM>& q) override {
    return inner_->Update(c, r, q);
  }
  base::Error UpdateAll(const Context& c, DBObject r, const DBM& q, const DBM& u) override {
    return inner_->UpdateAll(c, r, q, u);
  }

 private:
  std::shared_ptr<Store> inner_;
  size_t limit_;
};

}  // namespace

// Outside the unnamed namespace: the writer names it as a friend.
class MongoAggregateUlvoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (AggregateStandinURL().empty()) {
      const char* req = std::getenv("NORQ_TEST_REQUIRE_SERVICES");
      if (req != nullptr && std::string(req) == "1") FAIL() << "NORQ_TEST_MONGO_URL unset";
      GTEST_SKIP() << "NORQ_TEST_MONGO_URL is not set (run scripts/test-services start)";
    }
    suffix_ = std::to_string(getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    auto& log = analytics::logger::Log();
    log.SetLevel(::norq::logger::Level::kDebug);
    log.SetTerminal(false);
    log.SetOutput([this](std::string_view line) { lines_ += line; });
    persistent::ClientOpts opts;
    opts.ConnectionString = AggregateStandinURL();
    opts.Type = persistent::kMongoGo;
    ASSERT_FALSE(persistent::NewPersistentStorage(opts, &store_));
  }
  void TearDown() override {
    for (const std::string& name : drop_) {
      dbObject row{name};
      if (store_) (void)store_->Drop(base::Context(), &row);
    }
    analytics::logger::Log().SetOutput(nullptr);
  }
  void Init(MongoAggregateUlvo& w, Dynamic::Object settings,
            const std::string& url = AggregateStandinURL()) {
    // Each test has a bucket state of its own.
    settings["mongo_url"] = Dynamic::Of(url + "?appname=" + suffix_);
    ASSERT_FALSE(w.Init(Dynamic::Of(settings)));
  }
  int64_t Count(const std::string& collection, const DBM& filter = {}) {
    dbObject row{collection};
    int64_t n = 0;
    EXPECT_FALSE(store_->Count(base::Context(), &row, {filter}, &n));
    return n;
  }
  void LimitDocumentSize(MongoAggregateUlvo& w, size_t limit) {
    w.store = std::make_shared<SizeLimitedStore>(w.store, limit);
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
    bool warned;
  } cases[] = {{0, false, 60, true}, {61, false, 60, true},  {-5, false, 60, true},
               {1, false, 1, false}, {60, false, 60, false}, {30, true, 1, false}};
  for (const auto& c : cases) {
    MongoAggregateUlvo w;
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
  EXPECT_EQ(times, (std::vector<int64_t>{30, 15, 7, 3, 1}));
  EXPECT_THAT(lines_, ::testing::HasSubstr("unable to reduce it further"));

  MongoAggregateUlvo off;
  Init(off, {});
  EXPECT_FALSE(off.ShouldSelfHeal(base::New("Size must be between 0 and 16793600")));
  EXPECT_EQ(off.AggregationTime(), 60);
  MongoAggregateUlvo on;
  Init(on, {{"enable_aggregate_self_healing", Dynamic::Of(true)}});
  EXPECT_FALSE(on.ShouldSelfHeal(base::New("duplicate key")));
  EXPECT_TRUE(on.ShouldSelfHeal(base::New("write: Size must be between 0 and 16793600 (x)")));
}

TEST_F(MongoAggregateUlvoTest, WritesEachOrganisationAndTheMixedCollection) {
  const std::string a = "orga" + std::to_string(getpid()), b = "orgb" + std::to_string(getpid());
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
  EXPECT_EQ(Count(kAggregateCollectionPrefix + a), 1);
  EXPECT_EQ(Count(kAggregateCollectionPrefix + b), 1);
  EXPECT_GE(Count(kAggregateMixedCollection), 2);
  // An organisation id that is not of the stored form never names a
  // collection.
  AnalyticsRecordAggregate bad;
  bad.OrgID = "x.$cmd";
  EXPECT_TRUE(w.DoAggregatedWriting(base::Context(), bad, false));
}

TEST_F(MongoAggregateUlvoTest, SelfHealingWritesOnlyWhatTheFailedCallHadNotWritten) {
  const std::string a = "heala" + std::to_string(getpid()), b = "healb" + std::to_string(getpid());
  drop_ = {kAggregateCollectionPrefix + a, kAggregateCollectionPrefix + b};
  // A fixed time past the hour's first minute: the hour bucket and the
  // minute bucket that healing opens are different documents.
  const base::Time at = base::Time::Unix(1772619420, 0);  // 2026-03-04 10:17:00 UTC
  auto record = [&](const std::string& org, int tags) {
    AnalyticsRecord r;
    r.OrgID = org;
    r.APIID = "api";
    r.ResponseCode = 200;
    r.TimeStamp = at;
    for (int i = 0; i < tags; ++i) r.Tags.push_back("tag-" + std::to_string(i));
    return Dynamic::Of(r);
  };
  MongoAggregateUlvo w;
  Init(w, {{"enable_aggregate_self_healing", Dynamic::Of(true)}});
  // b's hour document grows past the limit; a's stays small.
  ASSERT_FALSE(w.WriteData(base::Context(), {record(b, 300)}));
  LimitDocumentSize(w, 32 * 1024);
  lines_.clear();

  // a sorts first, so it is written before b's upsert is refused.
  ASSERT_FALSE(w.WriteData(base::Context(), {record(a, 0), record(a, 0), record(b, 0)}));
  EXPECT_THAT(lines_, ::testing::HasSubstr("Self-healing successful"));
  EXPECT_EQ(w.AggregationTime(), 30);

  EXPECT_EQ(Count(kAggregateCollectionPrefix + a), 1) << "a was not written again";
  EXPECT_EQ(Count(kAggregateCollectionPrefix + a, {{"total.hits", Dynamic::Of(int64_t(2))}}), 1);
  const DBM minute{{"timestamp", Dynamic::Of(at)}};
  EXPECT_EQ(Count(kAggregateCollectionPrefix + b), 2);
  DBM healed = minute;
  healed["total.hits"] = Dynamic::Of(int64_t(1));
  EXPECT_EQ(Count(kAggregateCollectionPrefix + b, healed), 1)
      << "b's record went to a new minute document";
}

// The update that writes the lists and averages of b's document is the
// one MongoDB refuses as too large, after the counters went in: healing
// writes b's counters no second time, and a's not at all.
TEST_F(MongoAggregateUlvoTest, SelfHealingAfterTheListsUpdateCountsOnce) {
  const std::string a = "lista" + std::to_string(getpid()), b = "listb" + std::to_string(getpid());
  drop_ = {kAggregateCollectionPrefix + a, kAggregateCollectionPrefix + b};
  const std::string refusedCollection = kAggregateCollectionPrefix + b;
  const std::string standin = std::getenv("NORQ_TEST_MONGO_URL");
  testing::MongoRefusalProxy proxy(
      standin.substr(standin.find("://") + 3),
      [&](const testing::MongoRefusalProxy::Command& command) {
        bson_iter_t it, set, key;
        if (!bson_iter_init_find(&it, command.body, "findAndModify") ||
            !BSON_ITER_HOLDS_UTF8(&it) || refusedCollection != bson_iter_utf8(&it, nullptr)) {
          return false;
        }
        if (!bson_iter_init_find(&it, command.body, "update") || !BSON_ITER_HOLDS_DOCUMENT(&it) ||
            !bson_iter_recurse(&it, &set) || !bson_iter_find(&set, "$set") ||
            !BSON_ITER_HOLDS_DOCUMENT(&set) || !bson_iter_recurse(&set, &key)) {
          return false;
        }
        while (bson_iter_next(&key)) {
          if (std::string(bson_iter_key(&key)).rfind("lists.", 0) == 0) return true;
        }
        return false;
      },
      "Resulting document after update is larger than 16777216", 17419, "Location17419");

  MongoAggregateUlvo w;
  Init(w, {{"enable_aggregate_self_healing", Dynamic::Of(true)}},
       "mongodb://" + proxy.Address() + "/norq_ulvos_aggregate_test");
  auto record = [&](const std::string& org) {
    AnalyticsRecord r;
    r.OrgID = org;
    r.APIID = "api";
    r.ResponseCode = 200;
    r.TimeStamp = base::Time::Unix(1772619420, 0);  // 2026-03-04 10:17:00 UTC
    return Dynamic::Of(r);
  };
  ASSERT_FALSE(w.WriteData(base::Context(), {record(a), record(b), record(b)}));
  EXPECT_EQ(proxy.Refused(), 1);
  EXPECT_THAT(lines_, ::testing::HasSubstr("AvgUpdate Failure: "));
  EXPECT_THAT(lines_, ::testing::HasSubstr("Self-healing successful"));
  EXPECT_EQ(w.AggregationTime(), 30);
  EXPECT_EQ(Count(kAggregateCollectionPrefix + a), 1);
  EXPECT_EQ(Count(kAggregateCollectionPrefix + a, {{"total.hits", Dynamic::Of(int64_t(1))}}), 1);
  EXPECT_EQ(Count(kAggregateCollectionPrefix + b), 1) << "b was not written again";
  EXPECT_EQ(Count(kAggregateCollectionPrefix + b, {{"total.hits", Dynamic::Of(int64_t(2))}}), 1)
      << "b's two records are counted once";
}

}  // namespace norq::analytics::ulvos::mongodb
