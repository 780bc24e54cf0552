/*
 * Runs the MCP and GraphQL writers against a real MongoDB server and checks which records of a
 * mixed batch reach the collection, and how bad settings and failed inserts are reported. The
 * fixture gives each test its own collection and a separate connection for counting and dropping.
 * Without NORQ_TEST_MONGO_URL the tests are skipped, or fail if services are required.
 */
#include "analytics/ulvos/mongodb/mongo_mcp_ulvo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mongoc/mongoc.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "analytics/graph_record.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/testing_log_capture.h"

namespace norq::analytics::ulvos::mongodb {
namespace {

using reflect::Dynamic;

// Empty when no server is configured. The path names the database, and the index command further
// down repeats that name, so the two must change together.
std::string MCPStandinURL() {
  const char* url = std::getenv("NORQ_TEST_MONGO_URL");
  return url == nullptr ? "" : std::string(url) + "/norq_ulvos_mcp_test";
}

// The two flags are independent, so a record can be MCP, GraphQL, both or neither. A code of -1
// makes a record that the writers leave out.
Dynamic McpRecord(bool mcp, bool graph, int64_t code = 200) {
  AnalyticsRecord r;
  r.OrgID = "org";
  r.APIID = "api";
  r.ResponseCode = code;
  r.MCPStats.IsMCP = mcp;
  r.MCPStats.JSONRPCMethod = mcp ? "tools/call" : "";
  r.GraphQLStats.IsGraphQL = graph;
  return Dynamic::Of(r);
}

// Test name and process number together make the collection name, so tests and parallel runs do
// not count each other's documents.
class SpecialWritersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (MCPStandinURL().empty()) {
      const char* req = std::getenv("NORQ_TEST_REQUIRE_SERVICES");
      if (req != nullptr && std::string(req) == "1") FAIL() << "NORQ_TEST_MONGO_URL unset";
      GTEST_SKIP() << "NORQ_TEST_MONGO_URL is not set (run scripts/test-services start)";
    }
    collection_ = std::string("special_") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                  std::to_string(getpid());
    analytics::logger::Log().SetOutput([](std::string_view) {});
    // The SQL writers' set-up names the tables of these records for the
    // whole process; an earlier test of this executable may have run one.
    saved_names_ = {GraphSQLTableName, MCPSQLTableName};
    GraphSQLTableName.clear();
    MCPSQLTableName.clear();
    persistent::ClientOpts opts;
    opts.ConnectionString = MCPStandinURL();
    opts.Type = persistent::kMongoGo;
    ASSERT_FALSE(persistent::NewPersistentStorage(opts, &store_));
  }
  void TearDown() override {
    dbObject row{collection_};
    // The store is null when SetUp skipped, since GoogleTest still calls TearDown then.
    if (store_) (void)store_->Drop(base::Context(), &row);
    analytics::logger::Log().SetOutput(nullptr);
    std::tie(GraphSQLTableName, MCPSQLTableName) = saved_names_;
  }
  Dynamic Settings() const {
    return Dynamic::Of(Dynamic::Object{{"mongo_url", Dynamic::Of(MCPStandinURL())},
                                       {"collection_name", Dynamic::Of(collection_)}});
  }
  // An empty filter matches every document of the collection.
  int64_t Count(const persistent::model::DBM& filter) {
    dbObject row{collection_};
    int64_t n = 0;
    EXPECT_FALSE(store_->Count(base::Context(), &row, {filter}, &n));
    return n;
  }

  std::string collection_;
  std::shared_ptr<persistent::PersistentStorage> store_;
  std::pair<std::string, std::string> saved_names_;
};

TEST_F(SpecialWritersTest, MCPWriterStoresOnlyMCPRecordsWithTheirMethod) {
  MCPMongoUlvo writer;
  ASSERT_FALSE(writer.Init(Settings()));
  Batch batch = {McpRecord(true, false), McpRecord(false, false), McpRecord(true, false, -1),
                 McpRecord(true, false)};
  ASSERT_FALSE(writer.WriteData(base::Context(), batch));
  // Of the four records, the second is not MCP and the third has code -1, which leaves two.
  EXPECT_EQ(Count({}), 2);
  // Counting by method as well shows that the two documents are filled in and not the empty rows
  // that convertToMCPObjects can produce.
  EXPECT_EQ(Count({{"jsonrpcmethod", Dynamic::Of(std::string("tools/call"))}}), 2);
  // The identifiers are set on the chunk's copies. The caller's records stay as they were, so the
  // same batch can be given to other writers.
  EXPECT_TRUE(batch[0].As<AnalyticsRecord>()->GetObjectID().Hex().empty());
}

TEST_F(SpecialWritersTest, GraphWriterStoresOnlyGraphQLRecords) {
  GraphMongoUlvo writer;
  ASSERT_FALSE(writer.Init(Settings()));
  ASSERT_FALSE(writer.WriteData(
      base::Context(), {McpRecord(false, true), McpRecord(false, false), McpRecord(true, true)}));
  // The first and third records are GraphQL. The third is MCP too, which does not exclude it here.
  EXPECT_EQ(Count({}), 2);
}

TEST_F(SpecialWritersTest, MissingCollectionNameAndBadSettingsAreErrors) {
  MCPMongoUlvo mcp;
  GraphMongoUlvo graph;
  for (BuiltOnMongoUlvo* w : std::initializer_list<BuiltOnMongoUlvo*>{&mcp, &graph}) {
    EXPECT_TRUE(w->Init(Dynamic::Of(std::string("not settings"))));
    // The failed Init left no collection name, so WriteData refuses before it touches the raw
    // writer, which was never prepared. The record is both MCP and GraphQL, so neither writer
    // could succeed just by filtering it out.
    base::Error err = w->WriteData(base::Context(), {McpRecord(true, true)});
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), "no collection name");
  }
}

// The stand-in names the index in its duplicate-key failure, so a unique
// index called "closed explicitly" makes a real insert failure read as a
// closed connection; both writers then warn of it.
TEST_F(SpecialWritersTest, AFailureNamingAClosedConnectionIsWarnedOf) {
  struct Case {
    const char* name;
    std::unique_ptr<BuiltOnMongoUlvo> writer;
    const char* sharedField;  // equal in the two rows of the batch
  };
  Case cases[] = {{"mcp", std::make_unique<MCPMongoUlvo>(), "jsonrpcmethod"},
                  {"graph", std::make_unique<GraphMongoUlvo>(), "operationtype"}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The index is made through the driver directly because the test needs full control of its
    // name and its unique flag.
    mongoc_client_t* client = mongoc_client_new(MCPStandinURL().c_str());
    ASSERT_NE(client, nullptr);
    bson_t* cmd = BCON_NEW("createIndexes", BCON_UTF8(collection_.c_str()), "indexes", "[", "{",
                           "key", "{", c.sharedField, BCON_INT32(1), "}", "name",
                           BCON_UTF8("closed explicitly"), "unique", BCON_BOOL(true), "}", "]");
    bson_error_t error;
    // The outcome is kept in a variable so that the command and client are released before the
    // assertion, which would leave the function on failure.
    const bool made =
        mongoc_client_command_simple(client, "norq_ulvos_mcp_test", cmd, nullptr, nullptr, &error);
    bson_destroy(cmd);
    mongoc_client_destroy(client);
    ASSERT_TRUE(made) << error.message;

    testing::LogCapture log;
    ASSERT_FALSE(c.writer->Init(Settings()));
    // The two records are identical, so they share the indexed value, and the second one to be
    // inserted breaks the unique index. For MCP that value is "tools/call" in both rows.
    const base::Error err =
        c.writer->WriteData(base::Context(), {McpRecord(true, true), McpRecord(true, true)});
    ASSERT_TRUE(err);
    EXPECT_NE(err.Message().find("closed explicitly"), std::string::npos) << err.Message();
    EXPECT_TRUE(log.Has("--> Detected connection failure!")) << log.Text();
    dbObject row{collection_};
    // Dropping the collection removes its index as well. The next case creates one of the same
    // name on another field, which would clash with the old one.
    ASSERT_FALSE(store_->Drop(base::Context(), &row));
  }
}

}  // namespace
}  // namespace norq::analytics::ulvos::mongodb
