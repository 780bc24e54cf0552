// MongoStore against the MongoDB stand-in, seeded through the persistent
// layer as a control plane writes, in a database of the test's own.
#include "storage/store/mongo_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "analytics/analytics_record.h"
#include "analytics/analytics_record_aggregate.h"
#include "analytics/ulvos/mongodb/mongo_ulvo.h"
#include "config/snapshot.h"
#include "models/policy.h"
#include "persistent/model/dbm.h"
#include "persistent/model/object_id.h"

namespace norq::storage::store {

// A stored API record as a control plane of the older days wrote it: the
// current document without the vendor extension beside the older one.
struct SeededAPI {
  // Tagged inline below, so its fields sit at the top level of the stored document, next to
  // oas_doc and oas.
  gateway::apidef::APIDefinition APIDefinition;
  persistent::model::DBM OASDoc;
  reflect::Ptr<models::OldOAS> OAS;
  std::string TableName() const { return std::string(models::kAPIDefinitionTable); }
  // The record has no id of its own: both accessors go to the embedded definition, so the
  // persistent layer and the definition see the same value.
  persistent::model::ObjectID GetObjectID() const { return APIDefinition.Id; }
  void SetObjectID(const persistent::model::ObjectID& id) { APIDefinition.Id = id; }
};
NORQ_RECORD(SeededAPI, "store", (APIDefinition, R"(bson:",inline")", Embedded),
            (OASDoc, R"(bson:"oas_doc,omitempty")"), (OAS, R"(bson:"oas,omitempty")"));

namespace {

using persistent::model::Any;
using persistent::model::DBM;
using reflect::Dynamic;

// An unset variable and an empty one read alike, as an empty string, which REQUIRE_STANDIN takes
// to mean that no server is available.
std::string StandinURL() {
  const char* url = std::getenv("NORQ_TEST_MONGO_URL");
  return url == nullptr ? "" : std::string(url);
}

// A macro and not a function, because FAIL and GTEST_SKIP return from the function they are
// written in. FAIL comes first: with NORQ_TEST_REQUIRE_SERVICES set to "1" an unset URL fails the
// test, where otherwise it would only be skipped.
#define REQUIRE_STANDIN()                                                                 \
  if (StandinURL().empty()) {                                                             \
    const char* req = std::getenv("NORQ_TEST_REQUIRE_SERVICES");                          \
    if (req != nullptr && std::string(req) == "1") FAIL() << "NORQ_TEST_MONGO_URL unset"; \
    GTEST_SKIP() << "NORQ_TEST_MONGO_URL is not set (run scripts/test-services start)";   \
  }

Dynamic Doc(Dynamic::Object o) { return Dynamic::Of(std::move(o)); }

class MongoStoreTest : public ::testing::Test {
 protected:
  // Opens a connected store on a fresh database. If it ends early, googletest leaves out the test
  // body but still runs TearDown, with db_ null.
  void SetUp() override {
    REQUIRE_STANDIN();
    // Process id and test name together keep concurrent runs, and the tests of one run, out of
    // each other's rows, so the exact counts checked below hold.
    url_ = StandinURL() + "/norq_store_test_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    Configure([](config::KespConfig*) {});
    store_ = std::make_unique<MongoStore>();
    ASSERT_FALSE(store_->Connect());
    // Seeding goes through the store's own storage handle, so rows land in the very database the
    // store reads from.
    db_ = store_->PersistentStorage;
  }
  void TearDown() override {
    if (db_) (void)db_->DropDatabase(base::Background());
  }

  // Starts from a default configuration on each call, so nothing set by an earlier call survives.
  // The callback runs last and can therefore override the values set here, as the first test does
  // with Driver.
  void Configure(const std::function<void(config::KespConfig*)>& more) {
    config::SetGlobal([&](config::KespConfig* c) {
      *c = config::KespConfig();
      c->AnalyticsConfig.MongoURL = url_;
      // Points at a port where no database is expected, so a successful Connect shows that
      // MongoURL was used.
      c->AnalyticsConfig.ConnectionString = "mongodb://127.0.0.1:1/unused";
      c->AnalyticsConfig.Driver = "mongo-go";
      more(c);
    });
  }

  void SeedAPI(const std::string& org, const std::string& api_id, bool active,
               reflect::Slice<std::string> tags, DBM oas_doc = {},
               reflect::Ptr<models::OldOAS> old = nullptr) {
    SeededAPI api;
    api.APIDefinition.APIID = api_id;
    api.APIDefinition.Name = api_id;
    api.APIDefinition.OrgID = org;
    api.APIDefinition.Active = active;
    api.APIDefinition.Tags = std::move(tags);
    // Derived from oas_doc, so it has to be read before the next line moves the document away. An
    // empty document makes a classic definition.
    api.APIDefinition.IsOAS = !oas_doc.empty();
    api.OASDoc = std::move(oas_doc);
    api.OAS = std::move(old);
    // A failed assertion returns from this helper only; the calling test carries on and fails at
    // its own checks as well.
    ASSERT_FALSE(db_->Insert(base::Background(), {&api}));
  }

  // Keeps the order of the list, so the comparisons check the order of the definitions and not
  // just their presence.
  std::vector<std::string> APIIDs(const APIDefinitionList& apis) {
    std::vector<std::string> ids;
    for (const auto& a : apis) ids.push_back(a->APIDefinition.APIID);
    return ids;
  }

  std::string url_;
  std::unique_ptr<MongoStore> store_;
  std::shared_ptr<persistent::PersistentStorage> db_;
};

TEST_F(MongoStoreTest, ConnectPrefersMongoURLAndGuardsFastRetries) {
  EXPECT_FALSE(store_->Ping(base::Background()));
  EXPECT_EQ(std::string(store_->GetType()), "mongo");

  MongoStore::Clock::time_point now = MongoStore::Clock::now();
  // The clock reads now by reference, so the test moves time forward by changing the variable
  // instead of sleeping.
  MongoStore guarded([&] { return now; });
  Configure([](config::KespConfig* c) { c->AnalyticsConfig.Driver = ""; });
  // The empty driver makes the attempt fail by itself, which gives a message that differs from the
  // one of the retry guard.
  EXPECT_EQ(guarded.Connect().Message(), "invalid driver");
  now += std::chrono::seconds(4);
  EXPECT_EQ(guarded.Connect().Message(), kConnectTooSoon);
  // This is 6 seconds after the first attempt but only 2 after the refused one. Since 4 seconds
  // were too soon, getting past the guard here shows that a refused attempt does not start the
  // wait again.
  now += std::chrono::seconds(2);
  EXPECT_EQ(guarded.Connect().Message(), "invalid driver");
  EXPECT_EQ(guarded.Ping(base::Background()).Message(), kNoConnection);
}

TEST_F(MongoStoreTest, LoadsActiveDefinitionsOfTheOrgByTag) {
  SeedAPI("org1", "a1", true, {"gold", "eu"});
  SeedAPI("org1", "a2", true, {"silver"});
  // Each of the two rows that must stay out breaks one condition alone: this one is in the right
  // organisation with a wanted tag but not active, the next is active and tagged but belongs to
  // org2.
  SeedAPI("org1", "inactive", false, {"gold"});
  SeedAPI("org2", "other", true, {"gold"});
  const DBM oas{{"openapi", Any("3.0.3")},
                {"info", Doc({{"title", Dynamic::Of(std::string("t"))},
                              {"version", Dynamic::Of(std::string("1"))}})},
                {"x-vorl-api-gateway", Doc({{"info", Doc({})}})}};
  SeedAPI("org1", "oas1", true, {"gold"}, oas);

  APIDefinitionList apis;
  // An empty tag list filters nothing, so all three active definitions of org1 are expected.
  ASSERT_FALSE(store_->LoadAPIDefinitions("org1", {}, &apis));
  EXPECT_EQ(APIIDs(apis), (std::vector<std::string>{"a1", "a2", "oas1"}));
  // Index 2 is oas1, as the comparison above established. The assertion also guards the
  // dereference that follows.
  ASSERT_TRUE(apis[2]->OAS);
  EXPECT_NE(apis[2]->OAS->GetVorlExtension(), nullptr);

  // The list still holds three entries from the call before, so the expected two also show that a
  // load replaces its output and does not append to it.
  ASSERT_FALSE(store_->LoadAPIDefinitions("org1", {"gold"}, &apis));
  EXPECT_EQ(APIIDs(apis), (std::vector<std::string>{"a1", "oas1"}));

  ASSERT_FALSE(store_->LoadAPIDefinitions("nobody", {}, &apis));
  EXPECT_TRUE(apis.empty());

  std::string org;
  ASSERT_FALSE(store_->GetOrgForAPI("a2", &org));
  EXPECT_EQ(org, "org1");
  // The variable still holds "org1" from the hit above; a miss has to clear it, so that no caller
  // goes on with a stale organisation.
  EXPECT_TRUE(base::Is(store_->GetOrgForAPI("missing", &org), ErrNotFound));
  EXPECT_EQ(org, "");
}

TEST_F(MongoStoreTest, OlderOpenAPIDocumentsAreConverted) {
  const DBM current{{"openapi", Any("3.0.3")},
                    {"info", Doc({{"title", Dynamic::Of(std::string("new"))},
                                  {"version", Dynamic::Of(std::string("1"))}})}};
  models::OldOAS old_doc;
  // The two documents differ in title and in the extension: the current one is titled "new" and
  // has none, the older one is titled "old" and carries it.
  ASSERT_FALSE(old_doc.UnmarshalJSON(
      R"({"openapi":"3.0.3","info":{"title":"old","version":"1"},"x-vorl-api-gateway":{"info":{"name":"old"}}})"));
  SeedAPI("org1", "older", true, {}, current, reflect::Ptr<models::OldOAS>::Make(old_doc));

  APIDefinitionList apis;
  ASSERT_FALSE(store_->LoadAPIDefinitions("org1", {}, &apis));
  ASSERT_EQ(apis.size(), 1u);
  ASSERT_TRUE(apis[0]->OAS);
  std::string json;
  ASSERT_FALSE(apis[0]->OAS->MarshalJSON(&json));
  // The title tells which document was used: "old" can only come from the older one, so it has
  // taken the place of the current document.
  EXPECT_NE(json.find(R"("title":"old")"), std::string::npos) << json;
  EXPECT_NE(apis[0]->OAS->GetVorlExtension(), nullptr);
}

TEST_F(MongoStoreTest, PoliciesIdPsAndOrganisations) {
  models::Policy p1, p2, off;
  p1.ID = "p1";
  p1.OrgID = "org1";
  p1.Active = true;
  p2 = p1;
  p2.ID = "p2";
  // Differs from p1 in its id and in Active only, so finding two of the three policies shows the
  // active filter at work.
  off = p1;
  off.ID = "off";
  off.Active = false;
  ASSERT_FALSE(db_->Insert(base::Background(), {&p1, &p2, &off}));
  PolicyList pols;
  ASSERT_FALSE(store_->LoadPolicies("org1", &pols));
  EXPECT_EQ(pols.size(), 2u);
  ASSERT_FALSE(store_->LoadPolicies("nobody", &pols));
  EXPECT_TRUE(pols.empty());

  models::ClientIdP idp;
  idp.ClientIdPID = "idp1";
  idp.OrgID = "org1";
  idp.APIMappings["a1"] = models::ScopeMapping();
  ASSERT_FALSE(db_->Insert(base::Background(), {&idp}));
  ClientIdPList idps;
  ASSERT_FALSE(store_->LoadClientIdPs("org1", &idps));
  ASSERT_EQ(idps.size(), 1u);
  EXPECT_TRUE(idps[0]->APIMappings.contains("a1"));
  std::shared_ptr<models::ClientIdP> one;
  ASSERT_FALSE(store_->LoadClientIdP("org1", "idp1", &one));
  ASSERT_NE(one, nullptr);
  // An unknown provider is no error: the call succeeds and sets the pointer, still filled from the
  // hit above, to null. GetOrg below differs, answering a miss with ErrNotFound.
  ASSERT_FALSE(store_->LoadClientIdP("org1", "unknown", &one));
  EXPECT_EQ(one, nullptr);

  models::OrgData org;
  org.HybridEnabled = true;
  // The insert has to leave an id in org, because the lookup below uses its hex form.
  ASSERT_FALSE(db_->Insert(base::Background(), {&org}));
  std::shared_ptr<models::OrgData> got;
  ASSERT_FALSE(store_->GetOrg(org.Id.Hex(), &got));
  ASSERT_NE(got, nullptr);
  EXPECT_TRUE(got->HybridEnabled);
  // A fresh id is well formed but belongs to no row, which separates "not found" from the
  // malformed ids tried next.
  EXPECT_TRUE(base::Is(store_->GetOrg(persistent::model::NewObjectID().Hex(), &got), ErrNotFound));
  const std::string hex = org.Id.Hex();
  // An object id is 24 hex digits. The three cases have 23 digits, 25 digits, and the right length
  // with a letter that is no hex digit.
  for (const std::string& bad : {hex.substr(1), hex + "0", "z" + hex.substr(1)}) {
    EXPECT_EQ(store_->GetOrg(bad, &got).Message(), kOrgIDNotObject) << bad;
  }
}

TEST_F(MongoStoreTest, SystemStatsUpsertKeepsItsIdAndTheNewestWins) {
  const models::SystemStatsEntity entity("dataplanes");
  std::shared_ptr<models::SystemStats> got;
  EXPECT_TRUE(base::Is(store_->GetSystemStats(base::Background(), entity, &got), ErrNotFound));

  models::SystemStats older;
  older.Entity = entity;
  older.EntryDate = base::Time::Unix(1700000000, 0).UTC();
  older.Max = 1;
  ASSERT_FALSE(store_->UpsertSystemStats(base::Background(), &older));
  // The first upsert came with an empty id, so a valid one here was assigned by the store and
  // written back to the caller's record.
  ASSERT_TRUE(older.Id.Valid());
  models::SystemStats newer = older;
  // The copy carries the id of older; without clearing it the next upsert would overwrite that row
  // instead of adding a second.
  newer.Id = {};
  newer.EntryDate = base::Time::Unix(1700086400, 0).UTC();
  newer.Max = 2;
  ASSERT_FALSE(store_->UpsertSystemStats(base::Background(), &newer));
  // Upserted again under the id it got, so the row changes in place from 2 to 5.
  newer.Max = 5;
  const persistent::model::ObjectID id = newer.Id;
  ASSERT_FALSE(store_->UpsertSystemStats(base::Background(), &newer));
  EXPECT_EQ(newer.Id, id);

  ASSERT_FALSE(store_->GetSystemStats(base::Background(), entity, &got));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->Id, id);
  // The entry date of newer lies 86400 seconds, one day, after that of older, so its row is the
  // one returned, with the last value written.
  EXPECT_EQ(got->Max, 5);
  int64_t n = 0;
  models::SystemStats row;
  ASSERT_FALSE(db_->Count(base::Background(), &row, {}, &n));
  // Three upserts, two rows: the third reused an id.
  EXPECT_EQ(n, 2);
}

TEST_F(MongoStoreTest, WritersExistAsConfiguredAndReceiveAnalytics) {
  Configure([](config::KespConfig* c) { c->ForwardAnalyticsToUlvo = true; });
  {
    // This store is never connected. With forwarding on InitUlvos builds no writer, and storing
    // without one succeeds and does nothing.
    MongoStore forwarding;
    forwarding.InitUlvos();
    EXPECT_FALSE(forwarding.HasMongoUlvo() || forwarding.HasAggregateUlvo());
    EXPECT_FALSE(forwarding.StoreSelectiveAnalytics({}));
    EXPECT_FALSE(forwarding.StoreAlreadyAggregatedAnalytics("o", {}));
  }
  // Forwarding is off again here, because Configure starts from the defaults.
  Configure([](config::KespConfig* c) { c->DontStoreAggregates = true; });
  {
    MongoStore raw_only;
    ASSERT_FALSE(raw_only.Connect());
    raw_only.InitUlvos();
    EXPECT_TRUE(raw_only.HasMongoUlvo() && raw_only.HasMCPUlvo() && raw_only.HasSelectiveUlvo());
    EXPECT_FALSE(raw_only.HasAggregateUlvo() || raw_only.HasMCPAggregateUlvo());
  }

  Configure([](config::KespConfig*) {});
  store_->InitUlvos();
  ASSERT_TRUE(store_->HasAggregateUlvo() && store_->HasMCPAggregateUlvo());
  const std::string org = persistent::model::NewObjectID().Hex();
  analytics::AnalyticsRecord r;
  r.OrgID = org;
  r.APIID = "api1";
  r.ResponseCode = 200;
  r.TimeStamp = base::Time::Now().UTC();
  // Two equal records: the raw collection keeps both, while the aggregate folds them into one
  // document, hence the counts 2 and 1 below.
  const AnalyticsBatch batch{Dynamic::Of(r), Dynamic::Of(r)};
  ASSERT_FALSE(store_->StoreAnalytics(batch));
  ASSERT_FALSE(store_->StoreAggregateAnalytics(batch));

  analytics::ulvos::mongodb::dbObject raw{"vorl_analytics"};
  int64_t n = 0;
  ASSERT_FALSE(db_->Count(base::Background(), &raw, {}, &n));
  EXPECT_EQ(n, 2);
  // Aggregates are kept in a collection per organisation, so its name ends in the organisation id
  // generated for this test.
  analytics::ulvos::mongodb::dbObject agg{"z_vorl_analyticz_aggregate_" + org};
  ASSERT_FALSE(db_->Count(base::Background(), &agg, {}, &n));
  EXPECT_EQ(n, 1);
}

}  // namespace
}  // namespace norq::storage::store
