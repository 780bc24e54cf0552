/*
 * Runs both listings against a real Redis through a manager installed as the global Store. Seed
 * writes six keys whose owners differ by record, by session or not at all, and the tests check
 * which are listed, how the bounds answer, and that a listing spanning several scan pages is
 * complete.
 */
#include "storage/key_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "config/snapshot.h"
#include "internal/storage/temporal/storage_manager.h"
#include "storage/storage.h"
#include "storage/testing_redis_fixture_test.h"

namespace norq::storage {
namespace {

const std::string kListingOrg = "org-own";
const std::string kListingOtherOrg = "org-theirs";

class KeyListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NORQ_REQUIRE_REDIS();
    // Starts from the default configuration, since KeyOwners takes the servers' certificate ids
    // from it.
    config::SetGlobal([](config::KespConfig* c) { *c = config::KespConfig(); });
    manager_ = testing::TestManager("listing");
    ASSERT_NE(manager_, nullptr);
    // The listings read through this global, not through a manager passed in.
    Store = manager_;
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, hence the null check.
    if (manager_) manager_->DeleteScanMatch(manager_->KeyPrefix() + "*");
    Store.reset();
  }
  // Keys of both organisations, a counter of each, a key of nobody's and
  // one that listings skip.
  void Seed() {
    ASSERT_FALSE(manager_->SetKey("apikey-mine", Session(kListingOrg), 60));
    ASSERT_FALSE(manager_->SetKey("apikey-theirs", Session(kListingOtherOrg), 60));
    // A counter's value names no owner; it belongs to whoever owns the session "apikey-mine", so
    // both names must end alike.
    ASSERT_FALSE(manager_->SetKey("quota-mine", "3", 60));
    ASSERT_FALSE(manager_->SetKey("quota-theirs", "9", 60));
    // Not a JSON object, so nobody's, and therefore listed.
    ASSERT_FALSE(manager_->SetKey("plain", "text", 60));
    // Owned by the caller, so only the skip function can keep it out.
    ASSERT_FALSE(manager_->SetKey("skipped", Session(kListingOrg), 60));
  }
  static std::string Session(const std::string& org) { return R"({"org_id":")" + org + R"("})"; }
  static bool Skip(const std::string& key) { return key == "skipped"; }

  std::shared_ptr<StorageManager> manager_;
  KeyOwners owners_{kListingOrg};
};

TEST_F(KeyListingTest, ListingsLeaveOutOtherOrganisationsKeysAndSkippedNames) {
  Seed();
  std::vector<std::string> keys;
  ASSERT_FALSE(ListKeys(owners_, "", Skip, ListingLimits(), &keys));
  // Scan order is not defined; the value listing needs no sort because it comes from an ordered
  // map.
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"apikey-mine", "plain", "quota-mine"}));

  models::KeysValuesPair pair;
  ASSERT_FALSE(ListKeysAndValues(owners_, "", Skip, ListingLimits(), &pair));
  // Value listings keep the manager's prefix, as Store's own does.
  const std::string p = manager_->KeyPrefix();
  EXPECT_EQ(pair.Keys.Items(),
            (std::vector<std::string>{p + "apikey-mine", p + "plain", p + "quota-mine"}));
  EXPECT_EQ(pair.Values.Items(), (std::vector<std::string>{Session(kListingOrg), "text", "3"}));

  // The sessions lie outside this filter, yet "quota-theirs" is still recognised, because its
  // session is read separately.
  ASSERT_FALSE(ListKeys(owners_, "quota-", Skip, ListingLimits(), &keys));
  EXPECT_EQ(keys, std::vector<std::string>{"quota-mine"});
}

TEST_F(KeyListingTest, ListingsOverTheirBoundsAnswerAnErrorAndNothingElse) {
  Seed();
  // Six keys match; the ones left out count as visited too.
  ListingLimits keys_bound;
  keys_bound.MaxKeys = 5;
  ListingLimits bytes_bound;
  // This is 11 + 20 + 3 = 34 bytes. The three names take 11 + 5 + 10 = 26 and fit; their values
  // add 20 + 4 + 1, making 51 even before the prefixes are counted.
  bytes_bound.MaxBytes = std::string("apikey-mine").size() + Session(kListingOrg).size() + 3;
  const struct {
    const char* name;
    ListingLimits limits;
    std::string names_error;
    std::string pairs_error;
  } cases[] = {
      {"keys", keys_bound, "key listing stopped: more than 5 keys match the filter; narrow it",
       "key listing stopped: more than 5 keys match the filter; narrow it"},
      // The names fit; with their values they do not.
      {"bytes", bytes_bound, "",
       "key listing stopped: the answer exceeds " + std::to_string(bytes_bound.MaxBytes) +
           " bytes; narrow the filter"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> keys;
    base::Error err = ListKeys(owners_, "", Skip, c.limits, &keys);
    EXPECT_EQ(err ? err.Message() : "", c.names_error) << c.name;
    // An empty names_error means that the listing succeeds, and then its keys are rightly there.
    if (err) {
      EXPECT_TRUE(keys.empty()) << c.name;
    }
    models::KeysValuesPair pair;
    err = ListKeysAndValues(owners_, "", Skip, c.limits, &pair);
    EXPECT_EQ(err ? err.Message() : "", c.pairs_error) << c.name;
    EXPECT_TRUE(pair.Keys.empty() && pair.Values.empty()) << c.name;
  }
  ListingLimits exact;
  // Exactly as many as are visited: the bound is passed only by a seventh key, although just three
  // of the six are listed.
  exact.MaxKeys = 6;
  std::vector<std::string> keys;
  EXPECT_FALSE(ListKeys(owners_, "", Skip, exact, &keys));
  EXPECT_EQ(keys.size(), 3u);
}

TEST_F(KeyListingTest, AListingOfManyScanPagesIsWhole) {
  // More than two pages at the 1000 keys asked per page.
  constexpr int kKeys = 2500;
  for (int i = 0; i < kKeys; ++i) {
    ASSERT_FALSE(manager_->SetKey("many-" + std::to_string(i),
                                  Session(i % 5 == 0 ? kListingOtherOrg : kListingOrg), 60));
  }
  std::vector<std::string> keys;
  ASSERT_FALSE(ListKeys(owners_, "many-", Skip, ListingLimits(), &keys));
  std::sort(keys.begin(), keys.end());
  // Redis may return a key more than once during a scan, and ListKeys keeps the repeats.
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  EXPECT_EQ(keys.size(), size_t{kKeys} * 4 / 5);
  models::KeysValuesPair pair;
  ASSERT_FALSE(ListKeysAndValues(owners_, "many-", Skip, ListingLimits(), &pair));
  EXPECT_EQ(pair.Keys.size(), size_t{kKeys} * 4 / 5);
  EXPECT_TRUE(std::all_of(pair.Values.begin(), pair.Values.end(),
                          [](const std::string& v) { return v == Session(kListingOrg); }));
}

}  // namespace
}  // namespace norq::storage
