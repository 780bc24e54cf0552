/*
 * Checks the in-memory store through its public calls and its public maps. One test goes from an
 * empty store to a seeded one and back through Connect, looking at the answers at each stage. The
 * other checks how analytics are kept, where raw batches replace each other and aggregates
 * accumulate. The order matters, since each stage builds on what the calls before it left.
 */
#include "storage/store/dummy_store.h"

#include <gtest/gtest.h>

#include "analytics/analytics_record.h"

namespace norq::storage::store {
namespace {

reflect::Ptr<models::ClientIdP> IdP(const std::string& id) {
  auto idp = reflect::Ptr<models::ClientIdP>::Make();
  idp->ClientIdPID = id;
  return idp;
}

TEST(DummyStoreTest, AnswersFromItsMapsAndNamesWhatIsMissing) {
  DummyStore s;
  ASSERT_FALSE(s.Connect());
  EXPECT_EQ(std::string(s.GetType()), "dummy");
  EXPECT_FALSE(s.Ping(base::Background()));

  APIDefinitionList apis;
  EXPECT_EQ(s.LoadAPIDefinitions("o1", {}, &apis).Message(), "apis not found");
  PolicyList pols;
  EXPECT_EQ(s.LoadPolicies("o1", &pols).Message(), "policies for the org not found");
  std::shared_ptr<models::OrgData> org;
  EXPECT_EQ(s.GetOrg("o1", &org).Message(), "org details not found");
  EXPECT_EQ(org, nullptr);
  // Starts non-empty so that the check below proves the failed call cleared it.
  std::string owner = "x";
  EXPECT_TRUE(s.GetOrgForAPI("api", &owner));
  EXPECT_EQ(owner, "");

  // Missing IdPs are no error.
  ClientIdPList idps;
  EXPECT_FALSE(s.LoadClientIdPs("o1", &idps));
  EXPECT_TRUE(idps.empty());
  // The list must be empty yet not nil, which size alone would not show.
  EXPECT_FALSE(idps.IsNil());
  std::shared_ptr<models::ClientIdP> one;
  EXPECT_FALSE(s.LoadClientIdP("o1", "a", &one));
  EXPECT_EQ(one, nullptr);
  std::shared_ptr<models::SystemStats> stats;
  EXPECT_FALSE(
      s.GetSystemStats(base::Background(), models::SystemStatsEntity("dataplanes"), &stats));
  EXPECT_EQ(stats, nullptr);

  {
    // The block ends the lock before the next store call; GetOrg takes the same non-recursive
    // mutex and would otherwise deadlock.
    auto lock = s.Lock();
    s.Organizations["o1"].HybridEnabled = true;
    // The ID "b" appears twice on purpose, to show which of the two a lookup returns.
    s.ClientIdPs["o1"] = ClientIdPList{IdP("a"), IdP("b"), IdP("b")};
    s.APIDefinitions["o1"] = APIDefinitionList{reflect::Ptr<models::APIDefinition>::Make()};
  }
  ASSERT_FALSE(s.GetOrg("o1", &org));
  ASSERT_NE(org, nullptr);
  EXPECT_TRUE(org->HybridEnabled);
  // A copy: changing it leaves the store's record alone.
  org->HybridEnabled = false;
  ASSERT_FALSE(s.GetOrg("o1", &org));
  EXPECT_TRUE(org->HybridEnabled);

  ASSERT_FALSE(s.LoadClientIdP("o1", "b", &one));
  ASSERT_NE(one, nullptr);
  // Comparing addresses proves two things at once: the first "b", at index 1, is the one found,
  // and it is shared with the store, not copied.
  EXPECT_EQ(one.get(), s.ClientIdPs["o1"][1].get());
  ASSERT_FALSE(s.LoadAPIDefinitions("o1", {"tag-ignored"}, &apis));
  EXPECT_EQ(apis.size(), 1u);

  // Connect empties what was seeded.
  ASSERT_FALSE(s.Connect());
  EXPECT_TRUE(s.GetOrg("o1", &org));
}

TEST(DummyStoreTest, KeepsTheLastRawBatchesAndEveryAggregate) {
  DummyStore s;
  ASSERT_FALSE(s.Connect());
  analytics::AnalyticsRecord r;
  r.OrgID = "o1";
  const AnalyticsBatch one{reflect::Dynamic::Of(r)};
  const AnalyticsBatch two{reflect::Dynamic::Of(r), reflect::Dynamic::Of(r)};
  // Two records followed by one must leave a size of 1; appending would give 3.
  ASSERT_FALSE(s.StoreAnalytics(two));
  ASSERT_FALSE(s.StoreAnalytics(one));
  ASSERT_FALSE(s.StoreMCPAnalytics(two));
  ASSERT_FALSE(s.StoreSelectiveAnalytics(one));
  ASSERT_FALSE(s.StoreAggregateAnalytics(two));
  EXPECT_EQ(s.StoredAnalytics.size(), 1u);
  EXPECT_EQ(s.StoredMCPAnalytics.size(), 2u);
  EXPECT_EQ(s.StoredSelectiveAnalytics.size(), 1u);
  EXPECT_EQ(s.StoredAggregateAnalytics.size(), 2u);

  analytics::AnalyticsRecordAggregate agg;
  ASSERT_FALSE(s.StoreAlreadyAggregatedAnalytics("o1", agg));
  ASSERT_FALSE(s.StoreAlreadyAggregatedAnalytics("o1", agg));
  analytics::MCPRecordAggregate mcp;
  ASSERT_FALSE(s.StoreMCPAlreadyAggregatedAnalytics("api1", mcp));
  EXPECT_EQ(s.StoredAlreadyAggregateAnalytics["o1"].size(), 2u);
  EXPECT_EQ(s.StoredMCPAggregateAnalytics["api1"].size(), 1u);
}

}  // namespace
}  // namespace norq::storage::store
