/*
 * Checks the per-organisation cache of API, policy and identity-provider answers, mostly through
 * the calls that gateways' requests end in. The fixture puts a counting store behind Db and seeds
 * three APIs, so a test can change the store's lists directly and then tell a cached answer from a
 * rebuilt one by load counts, pointers or text. A change to the store becomes visible only after
 * the matching invalidation, which is the order the tests follow. Concurrency tests hold the
 * store's loads first, start the callers and then release. The last tests need no store and work
 * on error texts and generation counters alone.
 */
#include "storage/org_data_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "config/snapshot.h"
#include "encoding/json/encode.h"
#include "storage/db_loader.h"
#include "storage/org_cache_entries.h"
#include "storage/storage.h"
#include "storage/testing_store_test.h"

namespace norq::storage {
namespace {

reflect::Ptr<models::APIDefinition> API(const std::string& id, reflect::Slice<std::string> tags) {
  auto api = reflect::Ptr<models::APIDefinition>::Make();
  api->APIDefinition.APIID = id;
  api->APIDefinition.Name = "<" + id + ">";
  api->APIDefinition.Tags = std::move(tags);
  return api;
}

// Each listed API id becomes a key with a default mapping, so the number of mappings left on an
// answer tells how many of these ids the caller could see.
reflect::Ptr<models::ClientIdP> IdP(const std::string& id, std::vector<std::string> apis) {
  auto idp = reflect::Ptr<models::ClientIdP>::Make();
  idp->Id = persistent::model::NewObjectID();
  idp->ClientIdPID = id;
  for (const std::string& api : apis) idp->APIMappings[api] = models::ScopeMapping();
  return idp;
}

// Owns the APIs whose id starts with the client id.
class PrefixOwnership : public APIOwnership {
 public:
  bool IsOwnedAPIPtr(const std::string& client_id, const models::APIDefinition* api) override {
    ++calls;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test:
    // "b" owns b1, "z" owns none of the fixture's APIs, and an empty client id would own them all.
    return api->APIDefinition.APIID.rfind(client_id, 0) == 0;
  }
  std::atomic<int> calls{0};
};

// Returns the ids in the order they appear in the text, so comparing with a list checks the order
// of the answer as well as its contents.
std::vector<std::string> IDsOf(const std::string& json) {
  std::vector<std::string> ids;
  for (size_t at = json.find("\"api_id\":\""); at != std::string::npos;
       at = json.find("\"api_id\":\"", at + 1)) {
    // The marker searched for is 10 characters long, so the id starts right after it and runs to
    // the next quote. For a marker at 0 followed by a1, start is 10, the quote is at 12 and two
    // characters are taken.
    const size_t start = at + 10;
    ids.push_back(json.substr(start, json.find('"', start) - start));
  }
  return ids;
}

class OrgDataCacheTest : public ::testing::Test {
 protected:
  // Configuration and cache are process-wide and would otherwise carry over from the test before,
  // for instance with EnableOwnership still set.
  void SetUp() override {
    config::SetGlobal([](config::KespConfig* c) { *c = config::KespConfig(); });
    InitializeCache();
    store_ = std::make_shared<testing::CountingStore>();
    org_ = "cache-org";
    // The tags "gold" and "Gold" differ only in case, so the tag tests also show that matching is
    // case-sensitive.
    store_->APIDefinitions[org_] =
        store::APIDefinitionList{API("a1", {"gold"}), API("a2", {"silver"}), API("b1", {"Gold"})};
    // An empty list is not the same as no entry: this organisation answers "[]" for its policies,
    // while an unknown one gets an error.
    store_->Policies[org_] = store::PolicyList{};
    Db = std::make_shared<DBLoader>(store_);
  }
  void TearDown() override {
    Db.reset();
    OwnershipHandler.reset();
  }

  // An error is recorded as a test failure but does not stop the test; the caller then gets an
  // empty string, which no successful answer equals, since even an empty list is "[]".
  std::string APIs(const Tags& tags = {}, const std::string& client = "", bool oas = false) {
    SharedText out;
    base::Error err = GetAPIDefinitionsAsJSON(org_, tags, client, oas, &out);
    EXPECT_FALSE(err) << err.Message();
    return out ? *out : "";
  }

  // Shared with Db, so lists edited here are what the next load reads, and the counters show how
  // many loads took place.
  std::shared_ptr<testing::CountingStore> store_;
  std::string org_;
};

TEST_F(OrgDataCacheTest, TagsAndOwnershipChooseTheAPIs) {
  EXPECT_EQ(IDsOf(APIs()), (std::vector<std::string>{"a1", "a2", "b1"}));
  EXPECT_EQ(IDsOf(APIs({"gold"})), (std::vector<std::string>{"a1"}));
  EXPECT_EQ(APIs({"bronze"}), "[]");
  // Three different tag lists cost one load, because the tags are applied to the kept snapshot and
  // not passed on to the store.
  EXPECT_EQ(store_->api_loads, 1);
  // HTML characters are escaped as the gateways' decoder expects.
  EXPECT_NE(APIs().find("\\u003ca1\\u003e"), std::string::npos);

  auto owner = std::make_shared<PrefixOwnership>();
  OwnershipHandler = owner;
  config::SetGlobal([](config::KespConfig* c) { c->EnableOwnership = true; });
  // Without tags, ownership alone decides once it is enabled, so client "b" no longer sees a1 and
  // a2.
  EXPECT_EQ(IDsOf(APIs({}, "b")), (std::vector<std::string>{"b1"}));
  // Tags and ownership add up instead of narrowing each other: a1 comes in by its tag and b1 by
  // its owner.
  EXPECT_EQ(IDsOf(APIs({"gold"}, "b")), (std::vector<std::string>{"a1", "b1"}));
  EXPECT_EQ(APIs({}, "z"), "[]");
  EXPECT_EQ(store_->api_loads, 1);
}

// Every answer is its definitions' own JSON joined by commas inside
// brackets, whichever of them a gateway sees and wherever they sit in the
// snapshot.
TEST_F(OrgDataCacheTest, AnswersJoinEachDefinitionsJSONExactly) {
  // Each definition is encoded on its own here, so the expected text does not depend on the code
  // that joins them.
  std::map<std::string, std::string> json;
  for (const auto& api : store_->APIDefinitions[org_]) {
    ASSERT_FALSE(encoding::json::Marshal(api->APIDefinition, &json[api->APIDefinition.APIID]));
  }
  // The choices cover neighbours, a gap in the middle, a lone last and a lone middle element. With
  // a1 and b1 chosen, a2 is skipped and exactly one comma must remain between them.
  const struct {
    Tags tags;
    std::string want;
  } cases[] = {
      {{}, "[" + json["a1"] + "," + json["a2"] + "," + json["b1"] + "]"},
      {{"gold", "Gold"}, "[" + json["a1"] + "," + json["b1"] + "]"},
      {{"Gold"}, "[" + json["b1"] + "]"},
      {{"silver"}, "[" + json["a2"] + "]"},
      {{"gold", "silver", "Gold"}, "[" + json["a1"] + "," + json["a2"] + "," + json["b1"] + "]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(APIs(c.tags), c.want) << ::testing::PrintToString(c.tags);
    // Asked again, from the kept answers.
    EXPECT_EQ(APIs(c.tags), c.want) << ::testing::PrintToString(c.tags);
  }
}

TEST_F(OrgDataCacheTest, AnswersAreSharedUntilTheGenerationMoves) {
  SharedText first, second, with_oas;
  ASSERT_FALSE(GetAPIDefinitionsAsJSON(org_, {}, "", false, &first));
  ASSERT_FALSE(GetAPIDefinitionsAsJSON(org_, {}, "", false, &second));
  // Equal pointers, not just equal text, prove that the second call got the kept answer without
  // building a new one.
  EXPECT_EQ(first.get(), second.get());
  // The same tags with the other format flag must not hit the plain answer: here each definition
  // is wrapped under an api_definition key.
  ASSERT_FALSE(GetAPIDefinitionsAsJSON(org_, {}, "", true, &with_oas));
  EXPECT_EQ(with_oas->rfind("[{\"api_definition\":{", 0), 0u) << *with_oas;
  EXPECT_EQ(first->find("api_definition"), std::string::npos);

  store_->APIDefinitions[org_].push_back(API("c1", {}));
  InvalidateOrgAPIJSONCache(org_);
  ASSERT_FALSE(GetAPIDefinitionsAsJSON(org_, {}, "", false, &second));
  EXPECT_EQ(IDsOf(*second).size(), 4u);
  // The first load served both formats; only the invalidation caused the second.
  EXPECT_EQ(store_->api_loads, 2);
}

// Gateways may send any number of tag lists that choose the same APIs; the
// answers a snapshot keeps stay within twice the bytes of its own
// encodings, and the answers beyond that are built for each call.
TEST_F(OrgDataCacheTest, KeptAnswersAreBoundedByTheSnapshotsBytes) {
  SharedText full, again;
  ASSERT_FALSE(GetAPIDefinitionsAsJSON(org_, {}, "", false, &full));
  std::vector<SharedText> variations;
  // Every round sends a tag list not seen before, yet "gold" always selects just a1. The answers
  // are therefore equal in text but each asks for a place of its own.
  for (int i = 0; i < 200; ++i) {
    SharedText out;
    ASSERT_FALSE(GetAPIDefinitionsAsJSON(org_, {"gold", "x" + std::to_string(i)}, "", false, &out));
    ASSERT_EQ(IDsOf(*out), std::vector<std::string>{"a1"}) << i;
    variations.push_back(out);
  }
  ASSERT_FALSE(GetAPIDefinitionsAsJSON(org_, {}, "", false, &again));
  // The first answer kept is still the same object after 200 others, so reaching the limit did not
  // push it out.
  EXPECT_EQ(full.get(), again.get());
  SharedText last;
  ASSERT_FALSE(GetAPIDefinitionsAsJSON(org_, {"gold", "x199"}, "", false, &last));
  // The repeat is a new object because the earlier one came after the limit was reached and was
  // not kept. The vector still holds that earlier text, so its address cannot have been reused and
  // the comparison is sound.
  EXPECT_NE(last.get(), variations.back().get());
  EXPECT_EQ(*last, *variations.back());

  std::shared_ptr<const orgAPISnapshot> snap = getCachedOrgAPISnapshot(org_);
  ASSERT_TRUE(snap);
  // The map and its byte count belong together, so the lock is held while the sum is taken and
  // compared.
  std::lock_guard lock(snap->answersMu);
  size_t kept = 0;
  for (const auto& [key, text] : snap->answers) kept += text->size();
  EXPECT_EQ(kept, snap->answersBytes);
  EXPECT_LE(kept, 2 * snap->encodedBytes.load());
  // The lower bound shows that something was kept at all; an empty map would pass the upper limit
  // too.
  EXPECT_GE(kept, full->size());
  EXPECT_EQ(store_->api_loads, 1);
}

TEST_F(OrgDataCacheTest, ErrorsAndEmptyOrganisations) {
  // An organisation that exists without APIs answers an empty array, whereas one the store does
  // not know is an error.
  store_->APIDefinitions["empty"] = store::APIDefinitionList::Empty();
  SharedText out;
  ASSERT_FALSE(GetAPIDefinitionsAsJSON("empty", {}, "", false, &out));
  EXPECT_EQ(*out, "[]");
  EXPECT_EQ(GetAPIDefinitionsAsJSON("unknown", {}, "", false, &out).Message(), "apis not found");
  // One null element fails the whole answer; the valid API "x" beside it is not returned alone.
  store_->APIDefinitions["holey"] = store::APIDefinitionList{API("x", {}), nullptr};
  EXPECT_EQ(GetAPIDefinitionsAsJSON("holey", {}, "", false, &out).Message(),
            "nil API definition in org API snapshot");
  // Nothing failed is cached: the next call loads again.
  const int loads = store_->api_loads;
  EXPECT_TRUE(GetAPIDefinitionsAsJSON("holey", {}, "", false, &out));
  EXPECT_EQ(store_->api_loads, loads + 1);

  ASSERT_FALSE(GetPoliciesAsJSON(org_, &out));
  EXPECT_EQ(*out, "[]");
  store_->Policies[org_] = store::PolicyList{reflect::Dynamic::Of(std::string("p&1"))};
  // Policies share the generation of the API answers, so this one call also outdates the "[]" kept
  // a few lines above.
  InvalidateOrgAPIJSONCache(org_);
  ASSERT_FALSE(GetPoliciesAsJSON(org_, &out));
  EXPECT_EQ(*out, R"(["p\u00261"])");
  EXPECT_EQ(GetPoliciesAsJSON("unknown", &out).Message(), "policies for the org not found");
}

TEST_F(OrgDataCacheTest, AChangeDuringALoadIsNotCachedAsCurrent) {
  // One invalidation in the middle of the first load: the answer is the
  // data loaded after it.
  int moves = 1;
  store_->during_load = [&] {
    // The first load finds moves at 1, adds an API and moves the generation. The retry finds 0 and
    // leaves everything alone, so it can finish with 3 + 1 = 4 APIs.
    if (moves-- > 0) {
      store_->APIDefinitions[org_].push_back(API("late", {}));
      InvalidateOrgAPIJSONCache(org_);
    }
  };
  EXPECT_EQ(IDsOf(APIs()).size(), 4u);

  // Invalidations that keep coming for every attempt give up as stale.
  store_->during_load = [&] { InvalidateOrgAPIJSONCache(org_); };
  // Without this, the answer cached above would be served with no load, and the hook would never
  // run.
  InvalidateOrgAPIJSONCache(org_);
  SharedText out;
  EXPECT_EQ(GetAPIDefinitionsAsJSON(org_, {}, "", false, &out), errOrgDataCacheStale);
  EXPECT_EQ(GetPoliciesAsJSON(org_, &out), errOrgDataCacheStale);
  store_->during_load = nullptr;
  // Giving up left nothing behind that blocks later calls: once the generation holds still, the
  // same request succeeds.
  EXPECT_EQ(IDsOf(APIs()).size(), 4u);
}

TEST_F(OrgDataCacheTest, TenConcurrentColdRequestsMakeOneLoad) {
  store_->HoldLoads();
  std::vector<std::thread> callers;
  // Sized before the threads start, so each one writes its own element and the vector never
  // reallocates under them.
  std::vector<SharedText> got(10);
  for (size_t i = 0; i < got.size(); ++i) {
    callers.emplace_back(
        [&, i] { EXPECT_FALSE(GetAPIDefinitionsAsJSON(org_, {}, "", false, &got[i])); });
  }
  while (store_->api_loads < 1) std::this_thread::yield();
  // Only the caller that reaches the store is counted, so the other nine are given time to join
  // its load before it is released.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  store_->Release();
  for (auto& t : callers) t.join();
  EXPECT_EQ(store_->api_loads, 1);
  for (const SharedText& text : got) EXPECT_EQ(*text, *got[0]);
}

TEST_F(OrgDataCacheTest, ClientIdPsFollowTheVisibleAPIs) {
  // "gone" names no API of the organisation, and the providers are stored out of order, so both
  // the filtering and the sorting by id show in the result.
  store_->ClientIdPs[org_] = store::ClientIdPList{IdP("z-idp", {"a1", "a2", "b1", "gone"}),
                                                  IdP("a-idp", {"b1"}), IdP("m-idp", {"gone"})};
  std::vector<IdPRef> idps;
  ASSERT_FALSE(GetClientIdPs(org_, {}, "", &idps));
  // m-idp drops out because its only mapping points to an API that does not exist; z-idp loses
  // that one mapping and keeps 3 of 4.
  ASSERT_EQ(idps.size(), 2u);
  EXPECT_EQ(idps[0]->ClientIdPID, "a-idp");
  EXPECT_EQ(idps[1]->ClientIdPID, "z-idp");
  EXPECT_EQ(idps[1]->APIMappings.size(), 3u);

  ASSERT_FALSE(GetClientIdPs(org_, {"gold"}, "", &idps));
  // Only a1 carries "gold", so a-idp, mapped to b1 alone, disappears and z-idp is cut down to one
  // mapping.
  ASSERT_EQ(idps.size(), 1u);
  EXPECT_EQ(idps[0]->ClientIdPID, "z-idp");
  EXPECT_EQ(idps[0]->APIMappings.size(), 1u);
  // The cached IdP keeps all its mappings: callers got copies.
  EXPECT_EQ(store_->ClientIdPs[org_][0]->APIMappings.size(), 4u);

  // With ownership and no tags every mapped IdP is listed, unlike APIs.
  OwnershipHandler = std::make_shared<PrefixOwnership>();
  config::SetGlobal([](config::KespConfig* c) { c->EnableOwnership = true; });
  ASSERT_FALSE(GetClientIdPs(org_, {}, "nobody", &idps));
  EXPECT_EQ(idps.size(), 2u);
  ASSERT_FALSE(GetClientIdPs(org_, {"silver"}, "b", &idps));
  ASSERT_EQ(idps.size(), 2u);
  // With tags given, ownership adds to them as it does for APIs: z-idp keeps a2 by its tag and b1
  // by its owner.
  EXPECT_EQ(idps[1]->APIMappings.size(), 2u);

  std::string json;
  ASSERT_FALSE(GetClientIdPsAsJSON(org_, {"bronze"}, "nobody", &json));
  EXPECT_EQ(json, "[]");

  ASSERT_FALSE(GetClientIdPAsJSON(org_, "a-idp", {}, "", &json));
  EXPECT_NE(json.find("\"client_idp_id\":\"a-idp\""), std::string::npos);
  ASSERT_FALSE(GetClientIdPAsJSON(org_, "m-idp", {}, "", &json));
  // A provider with no visible mapping gives the same empty text as an unknown id, and neither is
  // an error.
  EXPECT_EQ(json, "");
  ASSERT_FALSE(GetClientIdPAsJSON(org_, "none", {}, "", &json));
  EXPECT_EQ(json, "");
}

std::vector<std::string> IdPIDs(const std::vector<IdPRef>& idps) {
  std::vector<std::string> ids;
  for (const IdPRef& idp : idps) ids.push_back(idp->ClientIdPID);
  return ids;
}

TEST_F(OrgDataCacheTest, AnIdentityProviderChangeKeepsLoadsUnderWayOutOfTheCache) {
  store_->ClientIdPs[org_] = store::ClientIdPList{IdP("old-idp", {"a1"})};
  // A request's load has read the old providers and is still under way
  // when the change is announced.
  store_->HoldLoads();
  std::vector<IdPRef> begun_before, begun_after;
  std::thread before([&] { EXPECT_FALSE(GetClientIdPs(org_, {}, "", &begun_before)); });
  while (store_->held < 1) std::this_thread::yield();
  store_->ClientIdPs[org_] = store::ClientIdPList{IdP("new-idp", {"a1"})};
  InvalidateOrgClientIdPCache(org_);
  // A request after the change joins the load under way.
  std::thread after([&] { EXPECT_FALSE(GetClientIdPs(org_, {}, "", &begun_after)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  store_->Release();
  before.join();
  after.join();
  // Even the request that began before the change gets the new list, because the generations noted
  // by its load no longer match and it loads again.
  EXPECT_EQ(IdPIDs(begun_before), std::vector<std::string>{"new-idp"});
  EXPECT_EQ(IdPIDs(begun_after), std::vector<std::string>{"new-idp"});

  // What stays cached is the new list; the APIs were never loaded again.
  const int loads = store_->idp_loads;
  std::string json;
  ASSERT_FALSE(GetClientIdPsAsJSON(org_, {}, "", &json));
  EXPECT_NE(json.find("\"client_idp_id\":\"new-idp\""), std::string::npos) << json;
  EXPECT_EQ(store_->idp_loads, loads);
  EXPECT_EQ(store_->api_loads, 1);
}

TEST_F(OrgDataCacheTest, IdPLoadFailuresAreAnsweredAndNeverCached) {
  store_->idp_error = "connection refused";
  std::vector<IdPRef> idps;
  EXPECT_EQ(GetClientIdPs(org_, {}, "", &idps).Message(), "connection refused");
  // The error is cleared without an invalidation, so the success that follows shows that the
  // failure was not kept.
  store_->idp_error = "";
  store_->ClientIdPs[org_] = store::ClientIdPList{IdP("i", {"a1"})};
  ASSERT_FALSE(GetClientIdPs(org_, {}, "", &idps));
  EXPECT_EQ(idps.size(), 1u);

  // Forces another load; the list cached just above would otherwise hide the new error.
  InvalidateOrgAPIJSONCache(org_);
  store_->idp_error = R"(pq: relation "vorl_client_idps" does not exist)";
  std::string json;
  ASSERT_FALSE(GetClientIdPsAsJSON(org_, {}, "", &json));
  // A missing provider table counts as having no providers, unlike the refused connection above,
  // which is passed on.
  EXPECT_EQ(json, "[]");
}

// Neither half is enough alone: another table's absence and another failure on this table are both
// refused. The upper-case row shows that the table name matches in any case.
TEST(IsTableNotFoundErrTest, NeedsTheTableAndAMissingPhrase) {
  struct Case {
    std::string text;
    bool want;
  };
  for (const Case& c : {Case{"relation \"vorl_client_idps\" does not exist", true},
                        Case{"no such table: client_idps", true},
                        Case{"Table 'db.CLIENT_IDPS' doesn't exist", true},
                        Case{"table vorl_apis does not exist", false},
                        Case{"client_idps: connection refused", false}}) {
    EXPECT_EQ(isTableNotFoundErr(base::New(c.text)), c.want) << c.text;
  }
  EXPECT_FALSE(isTableNotFoundErr(base::Error()));
}

TEST(GenerationTest, InvalidationBumpsOnlyThatOrganisation) {
  // The counters are process-wide and earlier tests may have moved them; the exact numbers below
  // need a start from zero.
  resetAPIJSONCacheIndex();
  EXPECT_EQ(currentAPIJSONCacheGeneration("g1"), 0u);
  InvalidateOrgAPIJSONCache("g1");
  InvalidateOrgAPIJSONCache("g1");
  EXPECT_EQ(currentAPIJSONCacheGeneration("g1"), 2u);
  EXPECT_EQ(currentAPIJSONCacheGeneration("g2"), 0u);
  // The generation is part of the key, so texts of different generations never share an entry.
  EXPECT_EQ(PoliciesJSONCacheKeyWithGeneration("g1"),
            (std::pair<std::string, uint64_t>{"g1-2-policies-json", 2}));
  // An identity-provider change moves only the providers' generation and
  // drops only their entry.
  OrgDataCache().Set(apisKey("g1"), std::any(1));
  // The values are mere placeholders; only whether each key survives the invalidation is checked.
  OrgDataCache().Set(idpsKey("g1"), std::any(2));
  InvalidateOrgClientIdPCache("g1");
  // The pair holds the API generation, 2 after two invalidations, and the count of provider
  // changes, 1. A provider list is thus outdated by either kind of change.
  EXPECT_EQ(currentClientIdPGenerations("g1"), (clientIdPGenerations{2, 1}));
  EXPECT_EQ(currentAPIJSONCacheGeneration("g1"), 2u);
  EXPECT_EQ(currentClientIdPGenerations("g2"), (clientIdPGenerations{0, 0}));
  EXPECT_TRUE(OrgDataCache().Get(apisKey("g1")));
  EXPECT_FALSE(OrgDataCache().Get(idpsKey("g1")));
  resetAPIJSONCacheIndex();
  EXPECT_EQ(currentAPIJSONCacheGeneration("g1"), 0u);
  EXPECT_EQ(currentClientIdPGenerations("g1"), (clientIdPGenerations{0, 0}));
}

}  // namespace
}  // namespace norq::storage
