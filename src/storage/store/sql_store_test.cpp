// SQLStore against the test PostgreSQL, in a schema of the test process's
// own: tables made by the store's migration or first by hand in the
// control plane's shape, rows written with plain SQL the way the control
// plane writes them.
#include "storage/store/sql_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "analytics/analytics_record.h"
#include "analytics/analytics_record_aggregate.h"
#include "analytics/mcp_aggregate.h"
#include "config/snapshot.h"
#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "gateway/user/policy.h"
#include "logger/logger.h"
#include "persistent/model/object_id.h"
#include "sql/db.h"
#include "sql/postgres/connector.h"
#include "velmar/callbacks.h"
#include "velmar/db.h"
#include "velmar/statement.h"

namespace norq::storage::store {
namespace {

// An unset variable and an empty one both give "", so REQUIRE_PG treats them alike.
std::string PgDSN() {
  const char* dsn = std::getenv("NORQ_TEST_PG_DSN");
  return dsn == nullptr ? "" : std::string(dsn);
}

// This has to be a macro: FAIL and GTEST_SKIP return from the function they are written in, here
// SetUp. Either outcome in SetUp keeps googletest from running the test body, but TearDown still
// runs. With NORQ_TEST_REQUIRE_SERVICES at exactly "1" a lacking database is a failure; with any
// other value it is a skip.
#define REQUIRE_PG()                                                                   \
  if (PgDSN().empty()) {                                                               \
    const char* req = std::getenv("NORQ_TEST_REQUIRE_SERVICES");                       \
    if (req != nullptr && std::string(req) == "1") FAIL() << "NORQ_TEST_PG_DSN unset"; \
    GTEST_SKIP() << "NORQ_TEST_PG_DSN is not set (run scripts/test-services start)";   \
  }

// Both ids are 24 hex digits, the form GetOrg accepts, and differ in the last digit alone, so a
// query that dropped its organisation condition would mix their rows.
constexpr char kOrg[] = "5f1e2d3c4b5a697887766554";
constexpr char kOtherOrg[] = "5f1e2d3c4b5a697887766555";

// The error of the cached-plan path, added to every query of
// "vorl_organisations" on the handles it is installed on.
void InjectOrgQueryError(velmar::DB& db, base::Error err) {
  // The callback is registered ahead of "velmar:query", so the error is on the statement before
  // the ORM's own query step. It holds its own copy of err because it outlives this call.
  ASSERT_FALSE(
      db.Callback().Query().Before("velmar:query").Register("test:inject", [err](velmar::DB& tx) {
        if (tx.Statement->Table == "vorl_organisations") tx.AddError(err);
      }));
}

// Each test gets a freshly made schema, a plain connection (admin_) for seeding and checking, and
// a store that it connects itself once its configuration and tables are in place.
class SQLStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PG();
    // The process id keeps test processes that share one database apart. Tests within a process
    // reuse the name, which is why the schema is dropped before it is created: a run that died may
    // have left one behind.
    schema_ = "sqlstore_" + std::to_string(::getpid());
    admin_ = sql::OpenDB(sql::postgres::NewConnector(PgDSN()));
    Exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    Exec("CREATE SCHEMA " + schema_);
    // A default configuration is in place before the test body starts; a test that needs other
    // settings calls Configure again before it connects.
    Configure([](config::KespConfig*) {});
  }
  // This also runs after a skipped SetUp, when admin_ is still null. The store goes first so that
  // it lets go of its connections before the schema is dropped.
  void TearDown() override {
    store_.reset();
    if (admin_) Exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
  }

  // Each call starts from a default KespConfig, so nothing set by an earlier test or loop pass
  // carries over. more runs last and can override the settings made here.
  void Configure(const std::function<void(config::KespConfig*)>& more) {
    config::SetGlobal([&](config::KespConfig* c) {
      *c = config::KespConfig();
      c->AnalyticsConfig.Type = "postgres";
      // The store names its tables without a schema, and this search_path makes those names
      // resolve to the test's own. admin_ has no such setting, so the SQL written in the tests
      // puts schema_ in front of each table.
      c->AnalyticsConfig.ConnectionString = PgDSN() + " options='-c search_path=" + schema_ + "'";
      // With forwarding on, InitUlvos makes no writer, so a test that stores analytics has to turn
      // this off.
      c->ForwardAnalyticsToUlvo = true;
      more(c);
    });
  }
  // A failed ASSERT returns from Exec alone; the calling test records the failure and carries on
  // with its next statement.
  void Exec(const std::string& q) {
    base::Error err = admin_->ExecContext(base::Background(), q);
    ASSERT_FALSE(err) << q << ": " << err.Message();
  }
  // The result starts at -1, a value count(*) cannot give, so a failed query is not mistaken for
  // an empty table.
  int64_t Count(const std::string& q) {
    sql::Row row = admin_->QueryRowContext(base::Background(), q);
    int64_t n = -1;
    EXPECT_FALSE(row.Scan(&n)) << q;
    return n;
  }
  // The name must match in full and case, within the test's schema. information_schema.tables
  // lists views as well, so a view of that name counts too.
  bool HasTable(const std::string& table) {
    return Count("SELECT count(*) FROM information_schema.tables WHERE table_schema = '" + schema_ +
                 "' AND table_name = '" + table + "'") == 1;
  }
  // Assigning the new store destroys the previous one before the new one connects. Each call
  // therefore starts with an unused once-flag, and the migration runs again.
  void Connect(SQLStore::HandleHook hook = nullptr) {
    store_ = std::make_unique<SQLStore>(std::move(hook));
    base::Error err = store_->Connect();
    ASSERT_FALSE(err) << err.Message();
  }
  // One row of "vorl_apis" as the control plane writes it; is_oas "NULL"
  // leaves the column empty.
  void SeedAPI(const std::string& org, const std::string& api_id, bool active,
               const std::string& tags_json, const std::string& is_oas = "false") {
    // The values are spliced in as text, so arguments must not contain a single quote. is_oas goes
    // in unquoted, which lets "NULL" become an SQL NULL, while tags_json is quoted, so "null"
    // there is a JSON null inside a filled column.
    Exec("INSERT INTO " + schema_ +
         ".vorl_apis (_id, api_id, org_id, name, active, is_oas, tags) VALUES ('" +
         persistent::model::NewObjectID().Hex() + "', '" + api_id + "', '" + org + "', 'n-" +
         api_id + "', " + (active ? "true" : "false") + ", " + is_oas + ", '" + tags_json + "')");
  }
  // The ids keep the order in which the store listed them, so comparing the result with a vector
  // checks the order as well as the members.
  std::vector<std::string> APIIDs(const reflect::Slice<std::string>& tags,
                                  const std::string& org = kOrg) {
    APIDefinitionList apis;
    base::Error err = store_->LoadAPIDefinitions(org, tags, &apis);
    EXPECT_FALSE(err) << err.Message();
    std::vector<std::string> ids;
    for (const auto& api : apis) ids.push_back(api->APIDefinition.APIID);
    return ids;
  }

  std::string schema_;
  // A connection outside the store, so rows can be seeded before Connect and checked without
  // passing through the code under test. Null when the test was skipped.
  std::shared_ptr<sql::DB> admin_;
  std::unique_ptr<SQLStore> store_;
};

TEST(SQLStoreUnit, CachedPlanErrorIsRecognisedByItsWholeText) {
  EXPECT_TRUE(IsCachedPlanChangeError(ErrCachedPlanChangeDetected));
  // A different error object with the same text counts too: the comparison is by text, not by
  // identity.
  EXPECT_TRUE(IsCachedPlanChangeError(base::New(ErrCachedPlanChangeDetected.Message())));
  EXPECT_FALSE(IsCachedPlanChangeError(base::Error()));
  EXPECT_FALSE(IsCachedPlanChangeError(
      base::New("ERROR: cached plan must not change result type (SQLSTATE 0A000)")));
}

TEST(SQLStoreUnit, AggregateTablesAreNamedByTheirOwnDay) {
  // 23:30 on 9 March at -02:00 is 01:30 on 10 March in UTC. The table must still be that of the
  // 9th, because the day is read in the time's own zone.
  const base::Time late =
      base::Time::FromCivil(2024, 3, 9, 23, 30, 0, 0, -7200, base::Time::Zone::kFixed, "");
  // This instant comes an hour before late, yet its table is the later one, 20240310.
  const base::Time early =
      base::Time::FromCivil(2024, 3, 10, 0, 30, 0, 0, 0, base::Time::Zone::kUTC, "UTC");
  struct Case {
    bool sharding;
    base::Time t;
    std::string want;
  } cases[] = {
      {false, late, "vorl_aggregated"},
      {true, late, "vorl_aggregated_20240309"},
      {true, early, "vorl_aggregated_20240310"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AggregateTableName("vorl_aggregated", c.sharding, c.t), c.want);
  }
}

// No database is needed here: Connect fails on the configured type, and the remaining calls answer
// from a store that has no handle.
TEST(SQLStoreUnit, RefusesWhatItCannotDo) {
  config::SetGlobal([](config::KespConfig* c) {
    *c = config::KespConfig();
    c->AnalyticsConfig.Type = "mongo";
  });
  SQLStore store;
  base::Error err = store.Connect();
  // The configured value follows the fixed prefix directly, with no space between them.
  EXPECT_EQ(err.Message(), "Unsupported `config_storage.type` value:mongo");
  EXPECT_EQ(store.Ping(base::Background()).Message(),
            "failed to establish connection with the data store");
  EXPECT_EQ(store.StoreSelectiveAnalytics({}).Message(), "Not supported");
  std::shared_ptr<models::OrgData> org;
  // This id has 23 digits; the next has 24 characters but ends in "z", which is not a hex digit.
  // Both get the id error although the store is unconnected, so the id is checked before the
  // handle matters.
  EXPECT_EQ(store.GetOrg("5f1e2d3c4b5a69788776655", &org).Message(), "org_id is not bson object");
  EXPECT_EQ(store.GetOrg("5f1e2d3c4b5a69788776655z", &org).Message(), "org_id is not bson object");
  // GetType returns the store's own Type member, which keeps its initial "postgres" whatever the
  // configuration says.
  EXPECT_EQ(store.GetType(), "postgres");
}

TEST_F(SQLStoreTest, ConnectOnAnEmptyDatabaseCreatesBothTables) {
  Connect();
  EXPECT_TRUE(HasTable("vorl_apis"));
  EXPECT_TRUE(HasTable("vorl_system_stats"));
  EXPECT_FALSE(store_->Ping(base::Background()));
  APIDefinitionList apis;
  // An empty listing is a success with an empty list, unlike GetOrg, which answers ErrNotFound for
  // an absent record.
  ASSERT_FALSE(store_->LoadAPIDefinitions(kOrg, {}, &apis));
  EXPECT_TRUE(apis.empty());
  // A second store finds both tables and changes nothing.
  const int64_t columns = Count(
      "SELECT count(*) FROM information_schema.columns WHERE table_schema = '" + schema_ + "'");
  // A new store has an unused once-flag, so the migration really runs a second time, now against
  // existing tables.
  Connect();
  EXPECT_EQ(Count("SELECT count(*) FROM information_schema.columns WHERE table_schema = '" +
                  schema_ + "'"),
            columns);
}

TEST_F(SQLStoreTest, TheORMLogsOneLevelQuieterThanTheProcess) {
  struct Case {
    logger::Level process;
    velmar::logger::LogLevel orm;
  } cases[] = {
      {logger::Level::kDebug, velmar::logger::Info},
      {logger::Level::kInfo, velmar::logger::Warn},
      {logger::Level::kWarn, velmar::logger::Error},
      {logger::Level::kError, velmar::logger::Silent},
  };
  // The logger is shared by the whole process, so its level is saved here and put back at the end
  // for the tests that follow.
  logger::Logger& log = logger::GetLogger();
  const logger::Level saved = log.GetLevel();
  for (const Case& c : cases) {
    // The level must be set before Connect, because that is when the store derives the ORM's level
    // from it.
    log.SetLevel(c.process);
    Connect();
    EXPECT_EQ(store_->UlvosLogLevel(), c.orm);
    // The level the store reports and the level the handle's logger really uses are separate
    // values, so both are checked.
    EXPECT_EQ(store_->DBSession()->Config->Logger->Level(), c.orm);
  }
  log.SetLevel(saved);
}

TEST_F(SQLStoreTest, AFailedMigrationFailsOnlyTheFirstConnect) {
  // A view cannot gain columns, so the migration of "vorl_apis" fails.
  Exec("CREATE VIEW " + schema_ + ".vorl_apis AS SELECT 1 AS x");
  // Built by hand because the fixture's Connect asserts success.
  store_ = std::make_unique<SQLStore>();
  EXPECT_TRUE(store_->Connect());
  // The failed migration ends Connect before the statistics table is made.
  EXPECT_FALSE(HasTable("vorl_system_stats"));
  // This is the same store object, so its once-flag is already spent: the definition migration is
  // not tried again and Connect goes on to the statistics table. A new store would run the
  // migration and fail once more.
  base::Error err = store_->Connect();
  EXPECT_FALSE(err) << err.Message();
  EXPECT_TRUE(HasTable("vorl_system_stats"));
}

TEST_F(SQLStoreTest, ControlPlaneTablesGainOnlyTheMissingColumnsAndServeTheirRows) {
  // The control plane's shape: the classic definition's columns without
  // prefix, documents as jsonb, identifiers as varchar(24), and no column
  // for the newest fields.
  Exec("CREATE TABLE " + schema_ +
       ".vorl_apis (_id varchar(24) PRIMARY KEY, api_id text, org_id text, name text, active "
       "boolean, is_oas boolean, tags jsonb)");
  Exec("CREATE TABLE " + schema_ +
       ".vorl_organisations (_id varchar(24) PRIMARY KEY, hybrid_enabled boolean)");
  Exec("INSERT INTO " + schema_ + ".vorl_organisations VALUES ('" + std::string(kOrg) + "', true)");
  // Of these four rows, "inactive" is ruled out by its flag and "other" by its organisation, so a
  // listing for kOrg must give exactly "classic" and "nullflag".
  SeedAPI(kOrg, "classic", true, R"(["a"])");
  SeedAPI(kOrg, "nullflag", true, R"(["b"])", "NULL");
  SeedAPI(kOrg, "inactive", false, R"(["a"])");
  SeedAPI(kOtherOrg, "other", true, R"(["a"])");
  Connect();
  const std::string columns =
      "SELECT count(*) FROM information_schema.columns WHERE "
      "table_schema = '" +
      schema_ + "' AND table_name = 'vorl_apis' AND ";
  // Neither this column nor the next is in the hand-made table, so finding them shows that the
  // migration added them to a table already holding rows.
  EXPECT_EQ(Count(columns + "column_name = 'oas_doc'"), 1);
  EXPECT_EQ(Count(columns + "column_name = 'proxy_listen_path'"), 1);
  // No prefixed twin of a column the table has, and the existing columns
  // keep their types.
  EXPECT_EQ(Count(columns + "column_name LIKE 'api\\_definition%'"), 0);
  EXPECT_EQ(Count(columns + "column_name = 'tags' AND data_type = 'jsonb'"), 1);
  EXPECT_EQ(Count(columns + "column_name = '_id' AND character_maximum_length = 24"), 1);
  // A definition stored before "is_oas" existed is a classic one.
  EXPECT_EQ(APIIDs({}), (std::vector<std::string>{"classic", "nullflag"}));
  std::shared_ptr<models::OrgData> org;
  ASSERT_FALSE(store_->GetOrg(kOrg, &org));
  ASSERT_TRUE(org);
  EXPECT_TRUE(org->HybridEnabled);
  EXPECT_EQ(org->Id.Hex(), kOrg);
  std::string owner;
  // The lookup takes an API id and no organisation, so it has to find a row that a listing for
  // kOrg would leave out.
  ASSERT_FALSE(store_->GetOrgForAPI("other", &owner));
  EXPECT_EQ(owner, kOtherOrg);
}

TEST_F(SQLStoreTest, TagsAreMatchedExactlyAfterTheQuery) {
  Connect();
  SeedAPI(kOrg, "ab", true, R"(["a","b"])");
  SeedAPI(kOrg, "upper", true, R"(["A"])");
  // A JSON null and an empty array both mean that there are no tags: such rows are listed when no
  // tags are asked for, and never match a requested tag.
  SeedAPI(kOrg, "untagged", true, "null");
  SeedAPI(kOrg, "empty", true, "[]");
  // Without requested tags all the rows are served; otherwise one shared tag is enough. {"b", "A"}
  // takes "ab" through "b" and "upper" through "A", while {"a"} leaves "upper" out because case
  // counts.
  struct Case {
    reflect::Slice<std::string> tags;
    std::vector<std::string> want;
  } cases[] = {
      {{}, {"ab", "upper", "untagged", "empty"}},
      {{"a"}, {"ab"}},
      {{"b", "A"}, {"ab", "upper"}},
      {{"c"}, {}},
      // Nothing from a gateway reaches the SQL text.
      {{"a' OR '1'='1"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(APIIDs(c.tags), c.want) << (c.tags.empty() ? "" : c.tags[0]);
  }
  // An organisation id is a bound value too.
  EXPECT_TRUE(APIIDs({}, "x' OR 'a'='a").empty());
}

TEST_F(SQLStoreTest, StoredDocumentsLoadAsTheirDecodedFormWould) {
  Connect();
  // The stored text is not the one the document's key is digested from:
  // keys out of order, "<" and "&" as they are, numbers as written.
  const std::string doc =
      R"({"openapi":"3.0.3","info":{"title":"a <b> & c","version":"1.0","x-n":1.50,)"
      R"("x-big":12345678901234567890},"paths":{"/a":{"get":{"responses":{"200":)"
      R"({"description":"ok"}}}}}})";
  // updated_at is spliced in unquoted, so the caller passes either a quoted time or NULL.
  auto seed = [&](const std::string& org, const std::string& api_id, const std::string& oas_doc,
                  const std::string& updated_at) {
    Exec("INSERT INTO " + schema_ +
         ".vorl_apis (_id, api_id, org_id, name, active, is_oas, tags, oas_doc, updated_at) "
         "VALUES ('" +
         persistent::model::NewObjectID().Hex() + "', '" + api_id + "', '" + org +
         "', 'n', true, true, '[]', '" + oas_doc + "', " + updated_at + ")");
  };
  // "cached" and "uncached" hold the same document and differ in the update time, so the loaded
  // result is checked both with and without one.
  seed(kOrg, "cached", doc, "'2024-03-01T10:00:00Z'");
  seed(kOrg, "uncached", doc, "NULL");
  seed(kOrg, "empty", "{}", "NULL");
  // A number beyond a float64 fails the decoding as before.
  seed(kOtherOrg, "huge", R"({"openapi":"3.0.3","x-n":1e400})", "NULL");

  APIDefinitionList apis;
  base::Error err = store_->LoadAPIDefinitions(kOrg, {}, &apis);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(apis.size(), 3u);
  // The text is read back from the column instead of reusing doc, since the column's type need not
  // keep it exactly as it was written.
  sql::Row row =
      admin_->QueryRowContext(base::Background(), "SELECT oas_doc::text FROM " + schema_ +
                                                      ".vorl_apis WHERE api_id = 'cached'");
  std::string stored;
  ASSERT_FALSE(row.Scan(&stored));
  std::string canonical;
  ASSERT_TRUE(models::APIDefinition::StoredOASText(stored, &canonical));
  // A check on the test itself: if the stored text were already canonical, the comparison below
  // would not show that the conversion matters.
  ASSERT_NE(canonical, stored);
  for (const auto& api : apis) {
    SCOPED_TRACE(api->APIDefinition.APIID);
    if (api->APIDefinition.APIID == "empty") {
      // A stored "{}" counts as having no document: the definition loads without an error and its
      // OAS stays nil.
      EXPECT_TRUE(api->OAS.IsNil());
      continue;
    }
    ASSERT_TRUE(api->OAS);
    // The reference result is built the long way, by decoding the stored text into OASDoc and then
    // calling PopulateOAS. Id, OAS flag and update time are copied over so that both routes start
    // from the same inputs.
    models::APIDefinition decoded;
    decoded.APIDefinition.APIID = api->APIDefinition.APIID;
    decoded.APIDefinition.IsOAS = true;
    decoded.UpdatedAt = api->UpdatedAt;
    ASSERT_FALSE(encoding::json::Unmarshal(stored, &decoded.OASDoc));
    ASSERT_FALSE(decoded.PopulateOAS());
    ASSERT_TRUE(decoded.OAS);
    std::string want, got;
    // Both documents are written back to JSON and compared as text, so a difference in any
    // serialised part shows up.
    ASSERT_FALSE(encoding::json::Marshal(*decoded.OAS, &want));
    ASSERT_FALSE(encoding::json::Marshal(*api->OAS, &got));
    EXPECT_EQ(got, want);
    // The same digest, so the document the load parsed is the cached one.
    if (api->UpdatedAt) EXPECT_EQ(decoded.OAS->Document(), api->OAS->Document());
  }

  err = store_->LoadAPIDefinitions(kOtherOrg, {}, &apis);
  ASSERT_TRUE(err);
  // 1e400 is valid JSON but beyond a float64's range of about 1.8e308, so the row can be inserted
  // and fails on loading. The error has to name table, column and row so that the bad record can
  // be found.
  EXPECT_NE(err.Message().find("table vorl_apis, column oas_doc, row "), std::string::npos)
      << err.Message();
}

// Documents load as their rows arrive, before the tags are matched: a
// document that fails to load fails only a listing that serves it.
TEST_F(SQLStoreTest, ADocumentThatFailsToLoadFailsOnlyTheListingsThatServeIt) {
  Connect();
  auto seed = [&](const std::string& api_id, const std::string& tags, const std::string& doc) {
    Exec("INSERT INTO " + schema_ +
         ".vorl_apis (_id, api_id, org_id, name, active, is_oas, tags, oas_doc) VALUES ('" +
         persistent::model::NewObjectID().Hex() + "', '" + api_id + "', '" + kOrg +
         "', 'n', true, true, '" + tags + "', '" + doc + "')");
  };
  // The two rows belong to one organisation and differ in tag. "broken" is well-formed JSON whose
  // $ref points to a response that is not there, so it decodes but cannot be turned into an OAS
  // document.
  seed("good", R"(["a"])", R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{}})");
  seed("broken", R"(["b"])",
       R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{"/a":{"get":)"
       R"({"responses":{"200":{"$ref":"#/components/responses/missing"}}}}}})");

  EXPECT_EQ(APIIDs({"a"}), std::vector<std::string>{"good"});
  APIDefinitionList apis;
  base::Error err = store_->LoadAPIDefinitions(kOrg, {"b"}, &apis);
  ASSERT_TRUE(err);
  // rfind with start position 0 can match only at the very beginning, so this tests for a prefix.
  EXPECT_EQ(err.Message().rfind("error populating OAS ", 0), 0u) << err.Message();
  // Without tags "broken" is served too, and its failure fails the whole listing instead of
  // dropping one row.
  EXPECT_TRUE(store_->LoadAPIDefinitions(kOrg, {}, &apis));
}

TEST_F(SQLStoreTest, SingleRecordsAnswerNotFoundOrNothing) {
  Connect();
  // Connect does not create this table or the organisations table, so the test makes them with
  // just the columns it needs.
  Exec("CREATE TABLE " + schema_ +
       ".vorl_client_idps (_id text PRIMARY KEY, client_idp_id text, org_id text, name text)");
  Exec("INSERT INTO " + schema_ + ".vorl_client_idps VALUES ('" +
       persistent::model::NewObjectID().Hex() + "', 'idp1', '" + kOrg + "', 'one')");
  Exec("CREATE TABLE " + schema_ + ".vorl_organisations (_id text PRIMARY KEY, hybrid_enabled " +
       "boolean)");

  std::shared_ptr<models::ClientIdP> idp;
  // An unknown identity provider is a success with a null result, whereas the lookups below report
  // ErrNotFound. Callers have to check the pointer here, not just the error.
  ASSERT_FALSE(store_->LoadClientIdP(kOrg, "missing", &idp));
  EXPECT_FALSE(idp);
  ASSERT_FALSE(store_->LoadClientIdP(kOrg, "idp1", &idp));
  ASSERT_TRUE(idp);
  EXPECT_EQ(idp->Name, "one");
  ClientIdPList idps;
  ASSERT_FALSE(store_->LoadClientIdPs(kOtherOrg, &idps));
  EXPECT_TRUE(idps.empty());
  ASSERT_FALSE(store_->LoadClientIdPs(kOrg, &idps));
  EXPECT_EQ(idps.size(), 1u);

  // Filled beforehand to show that a failed lookup clears the output instead of leaving the old
  // value.
  std::string owner = "x";
  EXPECT_TRUE(base::Is(store_->GetOrgForAPI("nope", &owner), ErrNotFound));
  EXPECT_EQ(owner, "");
  std::shared_ptr<models::OrgData> org;
  EXPECT_TRUE(base::Is(store_->GetOrg(kOrg, &org), ErrNotFound));
  std::shared_ptr<models::SystemStats> stats;
  EXPECT_TRUE(
      base::Is(store_->GetSystemStats(base::Background(), "dataplanes", &stats), ErrNotFound));
  // A table that does not exist is a database error, not an empty answer.
  PolicyList policies;
  EXPECT_TRUE(store_->LoadPolicies(kOrg, &policies));
}

TEST_F(SQLStoreTest, PoliciesComeBackAsTheGatewaysRecords) {
  Connect();
  Exec("CREATE TABLE " + schema_ +
       ".vorl_policies (_id text PRIMARY KEY, id text, name text, org_id text, active boolean, "
       "rate double precision)");
  Exec("INSERT INTO " + schema_ + ".vorl_policies VALUES ('" +
       persistent::model::NewObjectID().Hex() + "', 'p1', 'one', '" + kOrg + "', true, 10)");
  // An inactive policy of the same organisation, which the listing must leave out; hence the size
  // of 1 below.
  Exec("INSERT INTO " + schema_ + ".vorl_policies VALUES ('" +
       persistent::model::NewObjectID().Hex() + "', 'p2', 'off', '" + kOrg + "', false, 1)");
  PolicyList policies;
  ASSERT_FALSE(store_->LoadPolicies(kOrg, &policies));
  ASSERT_EQ(policies.size(), 1u);
  // As gives null when the element holds some other type, so the pointer is checked before it is
  // used.
  const auto* p = policies[0].As<gateway::user::Policy>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Name, "one");
  EXPECT_EQ(p->Rate, 10);
}

TEST_F(SQLStoreTest, SystemStatsAreOneUpsertAndTheNewestDayWins) {
  Connect();
  models::SystemStats older;
  older.Entity = "dataplanes";
  older.EntryDate = base::Time::FromCivil(2024, 5, 1, 0, 0, 0, 0, 0, base::Time::Zone::kUTC, "UTC");
  older.Max = 3;
  ASSERT_FALSE(store_->UpsertSystemStats(base::Background(), &older));
  // The first upsert wrote a new id back through the pointer. The second depends on it: with the
  // same id it conflicts on "_id" and changes Max from 3 to 4 in place.
  ASSERT_FALSE(older.Id.empty());
  older.Max = 4;
  ASSERT_FALSE(store_->UpsertSystemStats(base::Background(), &older));
  models::SystemStats newer = older;
  // The copy still carries older's id; unless it is cleared, the upsert would overwrite older's
  // row instead of adding a second one.
  newer.Id = persistent::model::ObjectID();
  newer.EntryDate = base::Time::FromCivil(2024, 5, 2, 0, 0, 0, 0, 0, base::Time::Zone::kUTC, "UTC");
  newer.Max = 9;
  ASSERT_FALSE(store_->UpsertSystemStats(base::Background(), &newer));
  EXPECT_EQ(Count("SELECT count(*) FROM " + schema_ + ".vorl_system_stats"), 2);
  EXPECT_EQ(Count("SELECT max FROM " + schema_ + ".vorl_system_stats WHERE _id = '" +
                  older.Id.Hex() + "'"),
            4);

  std::shared_ptr<models::SystemStats> got;
  ASSERT_FALSE(store_->GetSystemStats(base::Background(), "dataplanes", &got));
  ASSERT_TRUE(got);
  // Both rows have the same entity, so the entry date decides: 2 May with Max 9 wins over 1 May
  // with Max 4.
  EXPECT_EQ(got->Id, newer.Id);
  EXPECT_EQ(got->Max, 9);

  // Two instances upserting one record at once: neither fails, one row.
  models::SystemStats shared;
  shared.Entity = "dataplanes.gateways";
  // The id is fixed before the threads start, so both stores aim at one row; an empty id would be
  // filled in separately on each side.
  shared.Id = persistent::model::NewObjectID();
  SQLStore other;
  ASSERT_FALSE(other.Connect());
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (SQLStore* s : {store_.get(), &other}) {
    // Each thread works on its own copy of shared, because the upsert takes a pointer it may write
    // through. Only the atomic counter is shared between them.
    threads.emplace_back([s, shared, &failures]() mutable {
      for (int i = 0; i < 20; ++i) {
        if (s->UpsertSystemStats(base::Background(), &shared)) failures++;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // Forty upserts, twenty from each store, must leave a single row.
  EXPECT_EQ(Count("SELECT count(*) FROM " + schema_ +
                  ".vorl_system_stats WHERE entity = 'dataplanes.gateways'"),
            1);
}

// A process at info runs the ORM at warn, which prints every failing
// statement and every one slower than 200 ms. Those lines must carry the
// placeholders, never the values: an analytics record's raw request holds
// the caller's Authorization header. At debug the operator asked for every
// statement with its values. Both handles are checked: the store's own
// (system stats) and its raw analytics writer's.
TEST_F(SQLStoreTest, StatementLinesCarryValuesOnlyAtDebug) {
  constexpr char kSecret[] = "s3cr3t";
  // Two levels have to move together: process is the logger's level, from which the store's handle
  // takes its own, and writer_level goes into the configuration for the raw writer.
  struct Case {
    logger::Level process;
    const char* writer_level;
    bool values_shown;
  } cases[] = {
      {logger::Level::kInfo, "info", false},
      {logger::Level::kDebug, "debug", true},
  };
  logger::Logger& log = logger::GetLogger();
  const logger::Level saved = log.GetLevel();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writer_level);
    // A fresh schema for each case, because the previous one leaves behind tables whose
    // constraints refuse all new rows.
    Exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    Exec("CREATE SCHEMA " + schema_);
    // Sleeping 0.3 s in a trigger takes the insert over the 200 ms threshold, and RETURN NEW lets
    // the row through, so the statement is slow but succeeds.
    Exec("CREATE FUNCTION " + schema_ +
         ".ormlog_slow() RETURNS trigger LANGUAGE plpgsql AS "
         "$$BEGIN PERFORM pg_sleep(0.3); RETURN NEW; END$$");
    Configure([&](config::KespConfig* cfg) {
      cfg->ForwardAnalyticsToUlvo = false;
      cfg->DontStoreAggregates = true;
      cfg->LogLevel = c.writer_level;
    });
    log.SetLevel(c.process);
    Connect();
    store_->InitUlvos();
    ASSERT_TRUE(store_->HasSQLUlvo());

    // One write through each handle. The errors are returned, not asserted, because the slow round
    // expects success and the refused round expects failure.
    auto write = [&]() {
      models::SystemStats stats;
      // The statistics row carries the secret in its entity so that a bound value of the store's
      // own statement holds it. The literal must contain the same text as kSecret.
      stats.Entity = models::SystemStatsEntity("Authorization: Bearer s3cr3t");
      base::Error store_err = store_->UpsertSystemStats(base::Background(), &stats);
      analytics::AnalyticsRecord record;
      record.OrgID = kOrg;
      record.RawRequest = std::string("GET / HTTP/1.1\r\nAuthorization: Bearer ") + kSecret;
      base::Error writer_err = store_->StoreAnalytics({reflect::Dynamic::Of(record)});
      return std::pair{store_err, writer_err};
    };
    auto expect_lines = [&](const std::string& out, const std::string& kind) {
      // The raw writer sends its slice as a COPY, whose line has no values
      // at any level.
      for (const char* statement :
           {"INSERT INTO \"vorl_system_stats\"", "COPY \"vorl_analytics\""}) {
        EXPECT_NE(out.find(statement), std::string::npos) << kind << " " << statement << ":\n"
                                                          << out;
      }
      EXPECT_NE(out.find(kind), std::string::npos) << out;
      if (c.values_shown) {
        EXPECT_NE(out.find(kSecret), std::string::npos) << out;
      } else {
        EXPECT_EQ(out.find(kSecret), std::string::npos) << out;
        // Finding the placeholders shows that the line was printed without its values, not that
        // the line is missing.
        EXPECT_NE(out.find("VALUES ($1,$2,"), std::string::npos) << out;
      }
    };

    for (const char* table : {"vorl_system_stats", "vorl_analytics"}) {
      // Connect and InitUlvos have already made both tables, so triggers can be attached before
      // the first write. In PostgreSQL a row trigger on INSERT fires for COPY as well, so it slows
      // the raw writer too.
      Exec("CREATE TRIGGER ormlog_slow BEFORE INSERT ON " + schema_ + "." + table +
           " FOR EACH ROW EXECUTE FUNCTION " + schema_ + ".ormlog_slow()");
    }
    ::testing::internal::CaptureStdout();
    auto [slow_store, slow_writer] = write();
    std::string slow = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(slow_store) << slow_store.Message();
    EXPECT_FALSE(slow_writer) << slow_writer.Message();
    expect_lines(slow, "SLOW SQL >= 200ms");

    for (const char* table : {"vorl_system_stats", "vorl_analytics"}) {
      Exec("DROP TRIGGER ormlog_slow ON " + schema_ + "." + table);
      // NOT VALID makes PostgreSQL skip the rows already there, left by the slow round, which
      // would otherwise stop the constraint from being added. New rows are still checked, and
      // CHECK (false) refuses them all.
      Exec("ALTER TABLE " + schema_ + "." + table +
           " ADD CONSTRAINT ormlog_refuse CHECK (false) NOT VALID");
    }
    ::testing::internal::CaptureStdout();
    auto [failed_store, failed_writer] = write();
    std::string failed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(failed_store);
    EXPECT_TRUE(failed_writer);
    expect_lines(failed, "violates check constraint \"ormlog_refuse\"");
    // The store is released before the next pass drops the schema its connections use.
    store_.reset();
  }
  log.SetLevel(saved);
}

class CachedPlanTest : public SQLStoreTest {
 protected:
  void SetUp() override {
    SQLStoreTest::SetUp();
    // A skip inside the base SetUp returns from that function alone, so it has to be checked here;
    // admin_ is null then and Exec would dereference it.
    if (IsSkipped()) return;
    Exec("CREATE TABLE " + schema_ +
         ".vorl_organisations (_id varchar(24) PRIMARY KEY, hybrid_enabled boolean)");
    Exec("INSERT INTO " + schema_ + ".vorl_organisations VALUES ('" + std::string(kOrg) +
         "', true)");
  }
  // Connects a store whose first `faulty` handles fail every organisation
  // query with err.
  void ConnectFaulty(int faulty, base::Error err) {
    // The hook runs for each handle the store opens, the reconnect's included, and opened_ counts
    // them. With faulty = 1 the first handle (0 < 1) gets the error and the second (1 < 1) does
    // not.
    Connect([this, faulty, err](velmar::DB& db) {
      if (opened_++ < faulty) InjectOrgQueryError(db, err);
    });
  }
  // The hook reaches this through the fixture's pointer, so the fixture must outlive the store;
  // TearDown resets the store while the fixture still exists.
  std::atomic<int> opened_{0};
};

TEST_F(CachedPlanTest, ReconnectsOnceAndAnswersFromTheNewHandle) {
  ConnectFaulty(1, ErrCachedPlanChangeDetected);
  std::shared_ptr<sql::DB> old_pool;
  // The test keeps the connection pool but not the ORM handle, so the old handle can still be
  // released and close the pool during the reconnect.
  ASSERT_FALSE(store_->DBSession()->SQLDB(&old_pool));

  std::shared_ptr<models::OrgData> org;
  base::Error err = store_->GetOrg(kOrg, &org);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_TRUE(org);
  EXPECT_TRUE(org->HybridEnabled);
  // One handle from Connect and one from the reconnect.
  EXPECT_EQ(opened_.load(), 2);
  // The replaced handle's pool is closed once nothing uses it.
  EXPECT_TRUE(old_pool->PingContext(base::Background()));
  std::shared_ptr<sql::DB> new_pool;
  ASSERT_FALSE(store_->DBSession()->SQLDB(&new_pool));
  // The new pool must still answer: closing the old one does not touch it.
  EXPECT_FALSE(new_pool->PingContext(base::Background()));
}

TEST_F(CachedPlanTest, ASecondCachedPlanErrorIsAnsweredNotRetried) {
  // 100 is far more than the handles this test opens, so the handle made by the reconnect fails as
  // well.
  ConnectFaulty(100, ErrCachedPlanChangeDetected);
  std::shared_ptr<models::OrgData> org;
  base::Error err = store_->GetOrg(kOrg, &org);
  EXPECT_TRUE(IsCachedPlanChangeError(err)) << err.Message();
  EXPECT_FALSE(org);
  // The repeated query meets the same error and returns it without opening a third handle;
  // otherwise a lasting error would make the store reconnect without end.
  EXPECT_EQ(opened_.load(), 2);
}

TEST_F(CachedPlanTest, OtherErrorsFailWithoutReconnecting) {
  // This is the text that the unit test above shows not to be recognised, so the error goes
  // straight to the caller and the first handle stays in use.
  ConnectFaulty(100, base::New("ERROR: cached plan must not change result type (SQLSTATE 0A000)"));
  std::shared_ptr<models::OrgData> org;
  EXPECT_TRUE(store_->GetOrg(kOrg, &org));
  EXPECT_EQ(opened_.load(), 1);
}

analytics::AnalyticsRecordAggregate AggregateAt(const base::Time& t) {
  analytics::AnalyticsRecordAggregate ag = analytics::AnalyticsRecordAggregate().New();
  // The time stamp, zone included, is what selects the day table with sharding on.
  ag.TimeStamp = t;
  ag.Total.Hits = 3;
  return ag;
}

TEST_F(SQLStoreTest, AggregatesBuiltByGatewaysGoToTheTableOfTheirDay) {
  // Yesterday at 23:00 at +01:00 is still yesterday there, though 22:00 in
  // UTC; today at 01:00 in UTC.
  const base::Time now = base::Time::Now().UTC();
  const base::Time::Civil y = now.Add(-base::kHour * 24).Date();
  const base::Time::Civil d = now.Date();
  // The offset is in seconds: 3600 is +01:00. The time keeps that zone, so both the expected table
  // name and the store's use yesterday's date there.
  const base::Time day1 = base::Time::FromCivil(y.year, y.month, y.day, 23, 0, 0, 0, 3600,
                                                base::Time::Zone::kFixed, "");
  const base::Time day2 =
      base::Time::FromCivil(d.year, d.month, d.day, 1, 0, 0, 0, 0, base::Time::Zone::kUTC, "UTC");
  auto aggregate = AggregateAt;
  // Without sharding both days share one table; with it the names are built from each time's own
  // civil date. Both cases write to the same schema.
  struct Case {
    bool sharding;
    std::vector<std::string> tables;
  } cases[] = {
      {false, {"vorl_aggregated", "vorl_aggregated"}},
      {true,
       {"vorl_aggregated_" + day1.Format("20060102"),
        "vorl_aggregated_" + day2.Format("20060102")}},
  };
  for (const Case& c : cases) {
    Configure([&](config::KespConfig* cfg) {
      cfg->ForwardAnalyticsToUlvo = false;
      cfg->AnalyticsConfig.TableSharding = c.sharding;
    });
    Connect();
    store_->InitUlvos();
    ASSERT_TRUE(store_->HasAggregateUlvo());
    int n = 0;
    for (const base::Time& t : {day1, day2}) {
      // AggregateAt leaves the record's organisation unset, so the organisation counted below
      // comes from the argument.
      base::Error err = store_->StoreAlreadyAggregatedAnalytics(kOrg, aggregate(t));
      ASSERT_FALSE(err) << err.Message();
      ASSERT_TRUE(HasTable(c.tables[n])) << c.tables[n];
      EXPECT_GT(Count("SELECT count(*) FROM " + schema_ + "." + c.tables[n] + " WHERE org_id = '" +
                      kOrg + "'"),
                0)
          << c.tables[n];
      n++;
    }
  }
  // The day before day1 must have no table: a table is made for a day that was written, not for
  // its neighbours.
  EXPECT_FALSE(HasTable("vorl_aggregated_" + day1.Add(-base::kHour * 24).Format("20060102")));
}

// A gateway can name any time stamp: with sharding only days from a month
// back up to a day ahead get (and create) a table; the others are refused.
TEST_F(SQLStoreTest, AggregatesOutsideTheDayTablesWindowCreateNoTable) {
  Configure([&](config::KespConfig* cfg) {
    cfg->ForwardAnalyticsToUlvo = false;
    cfg->AnalyticsConfig.TableSharding = true;
  });
  Connect();
  store_->InitUlvos();
  ASSERT_TRUE(store_->HasAggregateUlvo());
  const base::Time now = base::Time::Now().UTC();
  // The window runs from 31 days back to a day ahead. The cases keep at least an hour away from
  // either edge, so the time passing between this now and the store's own check cannot change an
  // answer.
  struct Case {
    const char* name;
    base::Duration from_now;
    bool stored;
  } cases[] = {
      {"400 days ago", -base::kHour * 24 * 400, false},
      {"32 days ago", -base::kHour * 24 * 32, false},
      {"30 days ago", -base::kHour * 24 * 30, true},
      {"23 hours ahead", base::kHour * 23, true},
      {"two days ahead", base::kHour * 48, false},
  };
  for (const Case& c : cases) {
    const base::Time t = now.Add(c.from_now);
    const std::string table = "vorl_aggregated_" + t.Format("20060102");
    base::Error err = store_->StoreAlreadyAggregatedAnalytics(kOrg, AggregateAt(t));
    EXPECT_EQ(!err, c.stored) << c.name << ": " << err.Message();
    if (err) {
      EXPECT_EQ(err.Message(),
                "aggregated analytics of " + table + " are dated outside the day tables' window");
    }
    // Checks both directions: a stored aggregate creates its table, and a refused one leaves none
    // behind.
    EXPECT_EQ(HasTable(table), c.stored) << c.name;
    analytics::MCPRecordAggregate mcp;
    mcp.AnalyticsRecordAggregate = AggregateAt(t);
    // This call takes an API id, so the organisation has to travel inside the record, unlike in
    // the plain aggregate call above.
    mcp.AnalyticsRecordAggregate.OrgID = kOrg;
    EXPECT_EQ(!store_->StoreMCPAlreadyAggregatedAnalytics("api-1", mcp), c.stored) << c.name;
    EXPECT_EQ(HasTable("vorl_mcp_aggregated_" + t.Format("20060102")), c.stored) << c.name;
  }
}

// One batch of records on a thousand days would make a thousand day tables
// (and their indexes) for each writer: a batch with any record outside the
// window is refused whole, by every path of raw records, before anything
// is written.
TEST_F(SQLStoreTest, RawBatchesWithDaysOutsideTheDayTablesWindowAreRefused) {
  Configure([&](config::KespConfig* cfg) {
    cfg->ForwardAnalyticsToUlvo = false;
    cfg->AnalyticsConfig.TableSharding = true;
  });
  Connect();
  store_->InitUlvos();
  ASSERT_TRUE(store_->HasSQLUlvo() && store_->HasAggregateUlvo());
  const auto tables = [&] {
    return Count("SELECT count(*) FROM information_schema.tables WHERE table_schema = '" + schema_ +
                 "'");
  };
  // Counted after InitUlvos so that tables made at start-up are not put down to the batches.
  const int64_t before = tables();
  const base::Time now = base::Time::Now().UTC();
  auto record = [&](const base::Time& t, bool mcp) {
    analytics::AnalyticsRecord r;
    r.OrgID = kOrg;
    r.APIID = "api-1";
    r.ResponseCode = 200;
    r.TimeStamp = t;
    r.MCPStats.IsMCP = mcp;
    return reflect::Dynamic::Of(r);
  };
  // The first record is dated now and is within the window, so the batch also shows that one good
  // record does not save the rest.
  AnalyticsBatch spread{record(now, false)};
  for (int day = 1; day < 1000; ++day) {
    // day runs from 1 to 999, giving 32 to 1030 days back, all beyond the limit of 31. Even days
    // are marked as MCP records, so both kinds are in the batch.
    spread.push_back(record(now.Add(-base::kHour * 24 * (31 + day)), day % 2 == 0));
  }
  // 999 of the 1000 records are late. The three paths report the same number, so the check counts
  // the whole batch and not just the kind of record a path stores.
  const std::string refusal = "999 analytics records are dated outside the day tables' window";
  EXPECT_EQ(store_->StoreAnalytics(spread).Message(), refusal);
  EXPECT_EQ(store_->StoreAggregateAnalytics(spread).Message(), refusal);
  EXPECT_EQ(store_->StoreMCPAnalytics(spread).Message(), refusal);
  EXPECT_EQ(tables(), before);
  const std::string today = "vorl_analytics_" + now.Format("20060102");
  // Today's table may exist already without the batch having made it. If it does, it must be
  // empty, since the record dated now was refused along with the others.
  if (HasTable(today)) {
    EXPECT_EQ(Count("SELECT count(*) FROM " + schema_ + "." + today), 0);
  }

  // One record near each end of the window; both are accepted, and each gets a raw and an
  // aggregate table for its day.
  const AnalyticsBatch timely{record(now.Add(-base::kHour * 24 * 30), false),
                              record(now.Add(base::kHour * 23), false)};
  ASSERT_FALSE(store_->StoreAnalytics(timely));
  ASSERT_FALSE(store_->StoreAggregateAnalytics(timely));
  for (const reflect::Dynamic& r : timely) {
    const std::string day = r.As<analytics::AnalyticsRecord>()->TimeStamp.Format("20060102");
    EXPECT_TRUE(HasTable("vorl_analytics_" + day)) << day;
    EXPECT_TRUE(HasTable("vorl_aggregated_" + day)) << day;
  }
}

TEST_F(SQLStoreTest, WithAnalyticsForwardedNoWriterExists) {
  Connect();
  store_->InitUlvos();
  EXPECT_FALSE(store_->HasSQLUlvo());
  EXPECT_FALSE(store_->HasAggregateUlvo());
  // With no writer the call does nothing and reports success, even for an empty aggregate with no
  // time set, so callers need not ask first whether analytics are forwarded.
  EXPECT_FALSE(store_->StoreAlreadyAggregatedAnalytics(kOrg, {}));
  EXPECT_FALSE(store_->StoreAnalytics({}));
}

}  // namespace
}  // namespace norq::storage::store
