/*
 * Tests the per-organisation MongoDB writer against a live server whose address comes from the
 * environment. The fixture opens a second storage handle, so collections and indexes are read back
 * without going through the writer. Tests take organisation ids from Org, which remembers them so
 * that TearDown can drop their collections. Log output gathers in lines_, where tests look for the
 * messages of skipped records and failed inserts.
 */
#include "analytics/ulvos/mongodb/mongo_selective_ulvo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "analytics/logger/log.h"
#include "analytics/ulvos/mongodb/mongo_ulvo.h"

namespace norq::analytics::ulvos::mongodb {
namespace {

using reflect::Dynamic;
using ::testing::HasSubstr;

// An empty result means no server is configured. The database name differs from the one used by
// the raw writer's tests, so the two suites share no collections.
std::string SelectiveStandinURL() {
  const char* url = std::getenv("NORQ_TEST_MONGO_URL");
  return url == nullptr ? "" : std::string(url) + "/norq_ulvos_selective_test";
}

class MongoSelectiveUlvoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SelectiveStandinURL().empty()) {
      // A missing server skips the test unless NORQ_TEST_REQUIRE_SERVICES is exactly "1"; then it
      // is a failure, so a run that must have the service cannot pass by skipping.
      const char* req = std::getenv("NORQ_TEST_REQUIRE_SERVICES");
      if (req != nullptr && std::string(req) == "1") FAIL() << "NORQ_TEST_MONGO_URL unset";
      GTEST_SKIP() << "NORQ_TEST_MONGO_URL is not set (run scripts/test-services start)";
    }
    // Process id and test name keep the collections of parallel runs apart. The suffix holds only
    // letters, digits and '_', so the ids remain valid in a collection name.
    suffix_ = "_" + std::to_string(getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    auto& log = analytics::logger::Log();
    log.SetLevel(::norq::logger::Level::kDebug);
    log.SetTerminal(false);
    log.SetOutput([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_ += line;
    });
    log.SetExitFunc([this](int status) { exit_status_ = status; });
    persistent::ClientOpts opts;
    opts.ConnectionString = SelectiveStandinURL();
    opts.Type = persistent::kMongoGo;
    ASSERT_FALSE(persistent::NewPersistentStorage(opts, &store_));
  }
  // GoogleTest runs TearDown after a skipped or failed SetUp too, hence the check of store_. The
  // log hooks capture this fixture and the shared logger outlives it, so both are cleared here.
  void TearDown() override {
    for (const std::string& org : orgs_) {
      dbObject row{kSelectiveCollectionPrefix + org};
      if (store_) (void)store_->Drop(base::Context(), &row);
    }
    analytics::logger::Log().SetOutput(nullptr);
    analytics::logger::Log().SetExitFunc(nullptr);
  }

  void Init(Dynamic::Object settings = {}) {
    settings["mongo_url"] = Dynamic::Of(SelectiveStandinURL());
    ASSERT_FALSE(writer_.Init(Dynamic::Of(settings)));
    ASSERT_EQ(exit_status_, 0) << lines_;
  }
  // An organisation id unique to this test run.
  std::string Org(const std::string& name) {
    // Remembered for TearDown; a collection whose id did not come from here would stay behind in
    // the database.
    orgs_.push_back(name + suffix_);
    return orgs_.back();
  }
  int64_t Stored(const std::string& org) {
    dbObject row{kSelectiveCollectionPrefix + org};
    int64_t n = 0;
    EXPECT_FALSE(store_->Count(base::Context(), &row, {}, &n));
    return n;
  }
  static AnalyticsRecord Make(std::string org, int64_t code = 200, size_t raw = 0) {
    AnalyticsRecord r;
    r.OrgID = std::move(org);
    r.APIID = "api";
    r.ResponseCode = code;
    r.RawRequest.assign(raw, 'a');
    return r;
  }

  std::string suffix_;
  std::vector<std::string> orgs_;
  MongoSelectiveUlvo writer_;
  std::shared_ptr<persistent::PersistentStorage> store_;
  std::mutex mu_;
  std::string lines_;
  int exit_status_ = 0;
};

// Seven items give four stored rows: two for a and one each for b and c. The empty id, the id with
// '.' and '$' and the plain string are left out with a log line, and WriteData still succeeds.
TEST_F(MongoSelectiveUlvoTest, OneCollectionPerOrganisation) {
  Init();
  const std::string a = Org("a"), b = Org("b"), c = Org("c");
  Batch batch = {Dynamic::Of(Make(a)),
                 Dynamic::Of(Make(b)),
                 Dynamic::Of(Make(a)),
                 Dynamic::Of(Make(c)),
                 Dynamic::Of(Make("")),
                 Dynamic::Of(Make("x.y$z")),
                 Dynamic::Of(std::string("junk"))};
  ASSERT_FALSE(writer_.WriteData(base::Context(), batch));
  EXPECT_EQ(Stored(a), 2);
  EXPECT_EQ(Stored(b), 1);
  EXPECT_EQ(Stored(c), 1);
  EXPECT_THAT(lines_, HasSubstr("No OrgID for AnalyticsRecord, skipping"));
  EXPECT_THAT(lines_, HasSubstr("invalid OrgID"));
  EXPECT_THAT(lines_, HasSubstr("Couldn't convert item to analytics.AnalyticsRecord, skipping"));
}

TEST_F(MongoSelectiveUlvoTest, CollectionNamesAcceptOnlyStoredIDs) {
  struct Case {
    const char* org;
    bool ok;
  } cases[] = {{"5e9d9544a1dcd60001d0ed20", true},
               {"my-org_1", true},
               {"", false},
               {"a.b", false},
               {"$cmd", false},
               {"a/b", false},
               {"a b", false}};
  for (const auto& c : cases) {
    std::string name;
    base::Error err = writer_.GetCollectionName(c.org, &name);
    EXPECT_EQ(!err, c.ok) << c.org;
    if (c.ok) {
      EXPECT_EQ(name, std::string(kSelectiveCollectionPrefix) + c.org);
    }
  }
}

// With 1024 bytes added per record, 3976 counts as 5000, so two reach 10000 and are already split;
// 3975 and 3976 give 9999 and share a chunk. Against the 8000-byte document limit, 6976 counts as
// exactly 8000 and stays, while 6977 gives 8001 and is dropped, leaving the 100-byte record alone.
TEST_F(MongoSelectiveUlvoTest, ChunksCloseAtTheBudgetAndDropOversizeRecords) {
  Init({{"max_insert_batch_size_bytes", Dynamic::Of(reflect::GoInt(10000))},
        {"max_document_size_bytes", Dynamic::Of(reflect::GoInt(8000))}});
  struct Case {
    const char* name;
    std::vector<size_t> raw;  // SIZE_MAX: response code -1
    std::vector<size_t> want;
  } cases[] = {
      {"reaching the budget exactly closes", {3976, 3976}, {1, 1}},
      {"below the budget shares", {3975, 3976}, {2}},
      {"one byte above the document limit dropped", {6977, 100}, {1}},
      {"at the document limit written", {6976}, {1}},
      {"skipped last still flushes", {5000, 5000, SIZE_MAX}, {1, 1}},
  };
  for (const auto& c : cases) {
    std::vector<AnalyticsRecord> records;
    for (size_t raw : c.raw)
      records.push_back(raw == SIZE_MAX ? Make("o", -1) : Make("o", 200, raw));
    std::vector<const AnalyticsRecord*> list;
    // Pointers are taken only once records is full, since a growing vector would move its
    // elements.
    for (const auto& r : records) list.push_back(&r);
    std::vector<size_t> got;
    for (const auto& chunk : writer_.AccumulateSet(list, "col")) got.push_back(chunk.size());
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST_F(MongoSelectiveUlvoTest, InsertFailureIsReportedAndOthersAreWritten) {
  // Both limits are raised to 64 MiB so that the 17 MiB record passes the writer's own checks and
  // the refusal comes from the server.
  Init({{"max_document_size_bytes", Dynamic::Of(reflect::GoInt(64 << 20))},
        {"max_insert_batch_size_bytes", Dynamic::Of(reflect::GoInt(64 << 20))}});
  const std::string a = Org("a"), b = Org("b");
  // A document above the server's 16 MiB limit fails its insert.
  Batch batch = {Dynamic::Of(Make(a, 200, 17 << 20)), Dynamic::Of(Make(b))};
  base::Error err = writer_.WriteData(base::Context(), batch);
  EXPECT_TRUE(err);
  EXPECT_EQ(Stored(b), 1);
  EXPECT_THAT(lines_, HasSubstr("Problem inserting to mongo collection: "));
  EXPECT_THAT(lines_, ::testing::Not(HasSubstr("Purged")));
}

TEST_F(MongoSelectiveUlvoTest, IndexesPerDeploymentKind) {
  struct Case {
    reflect::GoInt type;
    bool ttl;
  } cases[] = {{StandardMongo, true}, {AWSDocumentDB, true}, {CosmosDB, false}};
  for (const auto& c : cases) {
    // A new writer and a separate collection for each kind keep the indexes made in one case from
    // satisfying the next.
    MongoSelectiveUlvo writer;
    Dynamic::Object settings{{"mongo_url", Dynamic::Of(SelectiveStandinURL())},
                             {"mongo_db_type", Dynamic::Of(c.type)}};
    ASSERT_FALSE(writer.Init(Dynamic::Of(settings)));
    const std::string org = Org("t" + std::to_string(c.type));
    ASSERT_FALSE(writer.WriteData(base::Context(), {Dynamic::Of(Make(org))}));
    dbObject row{kSelectiveCollectionPrefix + org};
    std::vector<persistent::model::Index> indexes;
    ASSERT_FALSE(store_->GetIndexes(base::Context(), &row, &indexes));
    bool ttl = false, browser = false;
    for (const auto& i : indexes) {
      ttl = ttl || i.IsTTLIndex;
      browser = browser || i.Name == "logBrowserIndex";
    }
    EXPECT_EQ(ttl, c.ttl) << c.type;
    EXPECT_TRUE(browser) << c.type;
  }
}

}  // namespace
}  // namespace norq::analytics::ulvos::mongodb
