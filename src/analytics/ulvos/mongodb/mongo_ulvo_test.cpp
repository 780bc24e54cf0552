/*
 * Tests the raw MongoDB writer against a live server, mostly through a fixture that gives each
 * test its own collection and a second storage handle for reading results back. Some tests write
 * whole batches and count the stored rows; others call AccumulateSet directly and compare chunk
 * sizes. Logger output is redirected into lines_ so that messages can be checked. The fixture's
 * Init opens store_, so it has to run before Stored; the parallel-insert test sets up both handles
 * itself.
 */
#include "analytics/ulvos/mongodb/mongo_ulvo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "analytics/logger/log.h"
#include "analytics/uptime.h"
#include "encoding/msgpack/encode.h"
#include "testing_mongo_refusal_proxy.h"

namespace norq::analytics::ulvos::mongodb {
namespace {

using reflect::Dynamic;

std::string RawStandinURL() {
  const char* url = std::getenv("NORQ_TEST_MONGO_URL");
  return url == nullptr ? "" : std::string(url) + "/norq_ulvos_test";
}

// A macro rather than a function, because FAIL and GTEST_SKIP return from the function they are
// expanded in, here SetUp.
#define REQUIRE_STANDIN()                                                                 \
  if (RawStandinURL().empty()) {                                                          \
    const char* req = std::getenv("NORQ_TEST_REQUIRE_SERVICES");                          \
    if (req != nullptr && std::string(req) == "1") FAIL() << "NORQ_TEST_MONGO_URL unset"; \
    GTEST_SKIP() << "NORQ_TEST_MONGO_URL is not set (run scripts/test-services start)";   \
  }

// A raw writer on the stand-in, writing into a collection of the test's own.
class MongoUlvoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_STANDIN();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Test name and process id keep tests and parallel runs apart, so the writer starts with a new
    // collection.
    collection_ = std::string("raw_") + info->name() + "_" + std::to_string(getpid());
    auto& log = analytics::logger::Log();
    log.SetLevel(::norq::logger::Level::kDebug);
    log.SetTerminal(false);
    log.SetOutput([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_ += line;
    });
    log.SetExitFunc([this](int status) { exit_status_ = status; });
  }
  void TearDown() override {
    // Both are null when SetUp skipped or the test did not reach Init, and GoogleTest runs
    // TearDown even then.
    if (writer_ && store_) {
      dbObject row{collection_};
      (void)store_->Drop(base::Context(), &row);
    }
    analytics::logger::Log().SetOutput(nullptr);
    analytics::logger::Log().SetExitFunc(nullptr);
  }

  // Inits a writer with the given settings on top of the URL and collection.
  void Init(Dynamic::Object settings) {
    settings["mongo_url"] = Dynamic::Of(RawStandinURL());
    settings["collection_name"] = Dynamic::Of(collection_);
    writer_ = std::make_unique<MongoUlvo>();
    ASSERT_FALSE(writer_->Init(Dynamic::Of(settings)));
    ASSERT_EQ(exit_status_, 0) << lines_;
    persistent::ClientOpts opts;
    opts.ConnectionString = RawStandinURL();
    opts.Type = persistent::kMongoGo;
    ASSERT_FALSE(persistent::NewPersistentStorage(opts, &store_));
  }

  int64_t Stored() {
    dbObject row{collection_};
    int64_t n = 0;
    EXPECT_FALSE(store_->Count(base::Context(), &row, {}, &n));
    return n;
  }

  static Dynamic Record(std::string org, int64_t code, size_t rawRequest = 0, bool mcp = false) {
    AnalyticsRecord r;
    r.OrgID = std::move(org);
    r.APIID = "api";
    r.ResponseCode = code;
    r.RawRequest.assign(rawRequest, 'a');
    r.MCPStats.IsMCP = mcp;
    return Dynamic::Of(r);
  }

  std::string collection_;
  std::unique_ptr<MongoUlvo> writer_;
  std::shared_ptr<persistent::PersistentStorage> store_;
  std::mutex mu_;
  std::string lines_;
  int exit_status_ = 0;
};

// Of the five items, o1 and o2 are stored; the -1 response code, the MCP record and the string are
// not. The log still says 4, because the count is taken when only the MCP record has been removed.
// The empty collection name and object id on batch[0] show that the insert worked on copies.
TEST_F(MongoUlvoTest, WritesCopiesAndLeavesTheBatchUnchanged) {
  Init({});
  Batch batch = {Record("o1", 200), Record("o2", 500), Record("o3", -1), Record("o4", 200, 0, true),
                 Dynamic::Of(std::string("not a record"))};
  ASSERT_FALSE(writer_->WriteData(base::Context(), batch));
  EXPECT_EQ(Stored(), 2);
  EXPECT_EQ(batch[0].As<AnalyticsRecord>()->CollectionName, "");
  EXPECT_TRUE(batch[0].As<AnalyticsRecord>()->GetObjectID().Hex().empty());
  EXPECT_THAT(lines_, ::testing::HasSubstr("Couldn't convert item to analytics.AnalyticsRecord"));
  EXPECT_THAT(lines_, ::testing::HasSubstr("Purged 4 records..."));
}

// The first batch ends at the MCP filter, the second after chunking, because each response code is
// -1. Both return before the insert and the closing log line.
TEST_F(MongoUlvoTest, BatchesWithNothingToStoreSucceedQuietly) {
  Init({});
  lines_.clear();
  ASSERT_FALSE(writer_->WriteData(base::Context(), {Record("o", 200, 0, true)}));
  ASSERT_FALSE(writer_->WriteData(base::Context(), {Record("o", -1), Record("o", -1)}));
  EXPECT_THAT(lines_, ::testing::Not(::testing::HasSubstr("Purged")));
}

// With a budget of 10000, 2976 counts as 4000, so two make 8000 and a third would make 12000. 3976
// counts as 5000 and two fill the budget exactly, while 3977 brings the total to 10001 and splits.
// The document limit is set far higher so that it plays no part.
TEST_F(MongoUlvoTest, ChunksFollowTheByteBudget) {
  // Each record counts its raw request plus 1024 bytes.
  Init({{"max_insert_batch_size_bytes", Dynamic::Of(reflect::GoInt(10000))},
        {"max_document_size_bytes", Dynamic::Of(reflect::GoInt(1 << 30))}});
  struct Case {
    const char* name;
    std::vector<size_t> raw;  // raw request sizes; SIZE_MAX marks a skipped record
    std::vector<size_t> want;
  } cases[] = {
      {"two fit, third alone", {2976, 2976, 2976}, {2, 1}},
      {"exactly the budget stays", {3976, 3976}, {2}},
      {"one byte more starts a chunk", {3976, 3977}, {1, 1}},
      {"oversized record alone", {100, 20000, 100}, {1, 1, 1}},
      {"skipped last still flushes", {8000, 8000, SIZE_MAX}, {1, 1}},
  };
  for (const auto& c : cases) {
    Batch batch;
    for (size_t raw : c.raw) {
      batch.push_back(raw == SIZE_MAX ? Record("o", -1) : Record("o", 200, raw));
    }
    std::vector<size_t> got;
    for (const auto& chunk : writer_->AccumulateSet(batch, false)) got.push_back(chunk.size());
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// Raw sizes of 10 and 5500 count as 1034 and 6524. The second is above the 5000 limit, so its raw
// data goes, and together they exceed 6000, so it opens a second chunk. Counted after clearing,
// both would have fitted into one.
TEST_F(MongoUlvoTest, LargeDocumentsLoseTheirRawDataButKeepTheirCount) {
  Init({{"max_document_size_bytes", Dynamic::Of(reflect::GoInt(5000))},
        {"max_insert_batch_size_bytes", Dynamic::Of(reflect::GoInt(6000))}});
  auto chunks = writer_->AccumulateSet({Record("o", 200, 10), Record("o", 200, 5500)}, false);
  ASSERT_EQ(chunks.size(), 2u) << "the large record is counted at its original size";
  const AnalyticsRecord& big = *chunks[1][0];
  EXPECT_EQ(big.RawRequest, "");
  EXPECT_EQ(big.RawResponse,
            "RG9jdW1lbnQgdG9vIGxhcmdlLCBub3Qgd3JpdGluZyByYXcgcmVxdWVzdCBhbmQgcmF3IHJlc3BvbnNlIQ==");
  EXPECT_EQ(big.CollectionName, collection_);
}

TEST_F(MongoUlvoTest, OneFailingChunkIsReportedAndTheOtherStillWritten) {
  // The document limit is raised to 64 MiB so that the 17 MiB record keeps its raw data and the
  // server refuses it. The batch budget stays at its 10 MiB default, which puts the small record
  // in a second chunk.
  Init({{"max_document_size_bytes", Dynamic::Of(reflect::GoInt(64 << 20))}});
  // The first record is above the server's 16 MiB document limit and
  // forms a chunk of its own.
  base::Error err =
      writer_->WriteData(base::Context(), {Record("o", 200, 17 << 20), Record("o", 200)});
  ASSERT_TRUE(err);
  // Every insert has ended when the call returns.
  EXPECT_EQ(Stored(), 1);
}

// Batches of many chunks from several callers at once, each caller with a
// deadline that passes while its inserts run: every record is stored, and
// each batch inserts only a few chunks at a time, so the driver opens few
// connections.
TEST_F(MongoUlvoTest, ManyChunksAreInsertedAFewAtATime) {
  const std::string standin = std::getenv("NORQ_TEST_MONGO_URL");
  testing::MongoRefusalProxy proxy(
      standin.substr(standin.find("://") + 3),
      [](const testing::MongoRefusalProxy::Command&) { return false; }, "", 0, "");
  // A record counts 1024 bytes: each is a chunk of its own.
  Dynamic::Object settings{
      {"mongo_url", Dynamic::Of("mongodb://" + proxy.Address() + "/norq_ulvos_test")},
      {"collection_name", Dynamic::Of(collection_)},
      {"max_insert_batch_size_bytes", Dynamic::Of(reflect::GoInt(1025))}};
  writer_ = std::make_unique<MongoUlvo>();
  ASSERT_FALSE(writer_->Init(Dynamic::Of(settings)));
  // store_ goes straight to the server, so its connections are not part of the proxy's count.
  persistent::ClientOpts opts;
  opts.ConnectionString = RawStandinURL();
  opts.Type = persistent::kMongoGo;
  ASSERT_FALSE(persistent::NewPersistentStorage(opts, &store_));

  constexpr int kCallers = 3, kRounds = 4, kRecords = 30;
  std::vector<std::thread> callers;
  // Each call has its own slot, so the threads need no lock: caller 2 in round 3 writes to 2 * 4 +
  // 3 = 11, the last of 12.
  std::vector<base::Error> errors(kCallers * kRounds);
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int round = 0; round < kRounds; ++round) {
        // WriteData does not pass ctx on to its inserts, so a 1 ms deadline running out must still
        // leave each batch without an error.
        auto [ctx, cancel] = base::WithTimeout(base::Context(), base::kMillisecond);
        Batch batch;
        for (int i = 0; i < kRecords; ++i) batch.push_back(Record("o", 200));
        errors[c * kRounds + round] = writer_->WriteData(ctx, batch);
        cancel();
      }
    });
  }
  for (std::thread& t : callers) t.join();
  for (const base::Error& err : errors) EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(Stored(), kCallers * kRounds * kRecords);
  // Four inserts per caller, the driver's monitor and the connection Init
  // left in the pool.
  EXPECT_LE(proxy.PeakConnections(), kCallers * 4 + 2);
}

TEST_F(MongoUlvoTest, UptimeReportsAreDecodedAndBadOnesLeftOut) {
  Init({});
  UptimeReportData report;
  // The report goes to the shared uptime table and not to collection_, so the process id in the
  // URL picks out this run's row, which the test deletes itself.
  report.URL = "http://uptime-" + std::to_string(getpid()) + ".test/";
  report.ResponseCode = 200;
  report.OrgID = "org";
  std::string encoded;
  ASSERT_FALSE(encoding::msgpack::Marshal(report, &encoded));
  // 0xc1 is a byte that MessagePack leaves unused, and the integer is not a text, so both items
  // fail and give the two messages counted below.
  writer_->WriteUptimeData(
      {Dynamic::Of(encoded), Dynamic::Of(std::string("\xc1")), Dynamic::Of(int64_t(7))});

  dbObject uptime{kUptimeTable};
  const persistent::model::DBM byURL{{"url", Dynamic::Of(report.URL)}};
  int64_t n = 0;
  ASSERT_FALSE(store_->Count(base::Context(), &uptime, {byURL}, &n));
  EXPECT_EQ(n, 1);
  (void)store_->Delete(base::Context(), &uptime, {byURL});
  std::lock_guard lock(mu_);
  size_t failures = 0;
  for (size_t at = 0;
       (at = lines_.find("Couldn't unmarshal analytics data:", at)) != std::string::npos; ++at) {
    ++failures;
  }
  EXPECT_EQ(failures, 2u) << lines_;
  EXPECT_THAT(lines_, ::testing::HasSubstr("Writing data to " + collection_));
}

TEST_F(MongoUlvoTest, CreatesTheIndexesOfANewCollection) {
  Init({});
  dbObject row{collection_};
  std::vector<persistent::model::Index> indexes;
  ASSERT_FALSE(store_->GetIndexes(base::Context(), &row, &indexes));
  bool browser = false;
  for (const auto& i : indexes) browser = browser || i.Name == "logBrowserIndex";
  EXPECT_TRUE(browser);
  // A lower bound, because MongoDB adds its own index on _id to the three requested.
  EXPECT_GE(indexes.size(), 3u);
}

// 1 << 20 is the 1048576 in the first message. The second writer meets the collection the first
// one made, so its Init succeeds but leaves the collection as it is.
TEST_F(MongoUlvoTest, CapsANewCollectionButNotAnExistingOne) {
  Init({{"collection_cap_enable", Dynamic::Of(true)},
        {"collection_cap_max_size_bytes", Dynamic::Of(reflect::GoInt(1 << 20))}});
  EXPECT_THAT(lines_, ::testing::HasSubstr("created. 1048576 bytes"));
  lines_.clear();
  MongoUlvo again;
  Dynamic::Object settings{{"mongo_url", Dynamic::Of(RawStandinURL())},
                           {"collection_name", Dynamic::Of(collection_)},
                           {"collection_cap_enable", Dynamic::Of(true)}};
  ASSERT_FALSE(again.Init(Dynamic::Of(settings)));
  EXPECT_THAT(lines_, ::testing::HasSubstr("already exists. Capping could result in data loss"));
}

// Uses no fixture because it needs no server: without Init the collection name is empty, and
// WriteData returns before it reaches the null store.
TEST(MongoUlvoNoStoreTest, EmptyCollectionNameIsAnError) {
  MongoUlvo writer;
  base::Error err = writer.WriteData(base::Context(), {});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "No collection name!");
}

}  // namespace
}  // namespace norq::analytics::ulvos::mongodb
