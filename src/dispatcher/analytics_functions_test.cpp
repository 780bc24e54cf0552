/*
 * Sends analytics batches through the RPC table as a logged-in client and checks what lands in the
 * store and which malformed batches are reported as errors.
 */
#include "dispatcher/analytics_functions.h"

#include <gtest/gtest.h>

#include "analytics/analytics_record.h"
#include "base/time.h"
#include "dispatcher/testing_fixture_test.h"

namespace norq::dispatcher {
namespace {

using testing::Answer;

class AnalyticsFunctionsTest : public testing::FunctionTableTest {
 protected:
  // Counts records of every type, while StoredOrgs below skips those that aren't AnalyticsRecord;
  // comparing the two needs a store holding only that type.
  size_t Stored() {
    auto lock = store_->Lock();
    return store_->StoredAnalytics.size();
  }
  std::vector<std::string> StoredOrgs() {
    auto lock = store_->Lock();
    std::vector<std::string> out;
    for (const auto& r : store_->StoredAnalytics) {
      if (const auto* rec = r.As<analytics::AnalyticsRecord>()) out.push_back(rec->OrgID);
    }
    return out;
  }
};

// Only the records of the caller's own organisation reach the writers.
TEST_F(AnalyticsFunctionsTest, RecordsOfAnotherOrganisationAreDropped) {
  const std::string client = Unique("client");
  const std::string org = Unique("org");
  LoggedIn(client, org);
  const std::string now = base::Time::Now().FormatRFC3339Nano();
  auto record = [&](const std::string& o) {
    return R"({"api_id":"a","org_id":")" + o + R"(","timestamp":")" + now + R"("})";
  };
  // A baseline, so the test doesn't depend on an empty store. Two records are sent and one is
  // foreign, so the count must grow by exactly one.
  const size_t before = Stored();
  Answer a = Call(client, "PurgeAnalyticsData",
                  reflect::Dynamic::Of("[" + record(org) + "," + record(Unique("other")) + "]"));
  EXPECT_EQ(a.error, "");
  std::vector<std::string> orgs = StoredOrgs();
  ASSERT_EQ(orgs.size(), before + 1);
  EXPECT_EQ(orgs.back(), org);

  // The plain form reports text it can't parse, in contrast to the aggregated forms below.
  EXPECT_NE(Call(client, "PurgeAnalyticsData", reflect::Dynamic::Of(std::string("not json"))).error,
            "");
  // The aggregated forms answer success whatever the intake made of them.
  EXPECT_EQ(
      Call(client, "PurgeAnalyticsDataAggregated", reflect::Dynamic::Of(std::string("not json")))
          .error,
      "");
  EXPECT_EQ(
      Call(client, "PurgeAnalyticsDataMCPAggregated", reflect::Dynamic::Of(std::string("not json")))
          .error,
      "");
}

}  // namespace
}  // namespace norq::dispatcher
