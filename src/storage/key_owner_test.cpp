/*
 * Checks how the keys of two organisations are told apart: by the rule a key's name selects, by
 * the owner a stored value gives, and by both together over a real store. The first tests call
 * RuleFor and ValueOwner directly and need no store. The fixture's test sets the global Store,
 * writes keys of both organisations and asks for all their owners in one call. The configuration
 * is global too, so the name test and the fixture replace it before they build a KeyOwners.
 */
#include "storage/key_owner.h"

#include <gtest/gtest.h>

#include <string>

#include "config/snapshot.h"
#include "internal/storage/temporal/storage_manager.h"
#include "storage/storage.h"
#include "storage/testing_redis_fixture_test.h"

namespace norq::storage {
namespace {

// Both ids have the same length and differ only in the last digit, so a comparison that stops
// short of the whole id would take one organisation for the other.
const std::string kOwn = "5f7a00000000000000000001";
const std::string kTheirs = "5f7a00000000000000000002";
// A certificate's SHA-256 fingerprint, as certificate ids end.
const std::string kPrint = "4f2ab8c1d0e9f7a6b5c4d3e2f1a0b9c8d7e6f5a4b3c2d1e0f9a8b7c6d5e4f3a2";

constexpr auto kName = OwnerRule::By::kName;
constexpr auto kValue = OwnerRule::By::kValue;

TEST(KeyOwnersTest, NamesThatCarryAnOrganisationTellTheOwner) {
  config::SetGlobal([](config::KespConfig* c) {
    *c = config::KespConfig();
    // Certificates of both servers must count as the bridge's. They are set before the first
    // RuleFor because a KeyOwners reads them once and keeps the list.
    c->ServerOptions.SSLCertificates = {"bridge-rpc-cert"};
    c->HTTPServerOptions.SSLCertificates = {kOwn + "admin"};
  });
  // Another organisation is recognised in a certificate name only by what surrounds its id: a
  // lower-case fingerprint or "-index" after it. The caller's own id needs no such ending, hence
  // "anything" is still kCaller. A syncworker name needs a group and a dash before the id:
  // "syncworker-a-b-c-" plus the caller's id is the caller's, while the id directly after
  // "syncworker-", or glued to an "x", gives kOther and not kNobody.
  const struct {
    std::string key;
    OwnerRule::By by;
    Owner owner;
  } cases[] = {
      {"cert-" + kOwn + kPrint, kName, Owner::kCaller},
      {"cert-raw-" + kOwn + kPrint, kName, Owner::kCaller},
      {"cert-" + kOwn + "-index", kName, Owner::kCaller},
      {"cert-" + kOwn + "anything", kName, Owner::kCaller},
      {"cert-" + kTheirs + kPrint, kName, Owner::kOther},
      {"cert-raw-" + kTheirs + kPrint, kName, Owner::kOther},
      {"cert-" + kTheirs + "-index", kName, Owner::kOther},
      // A fingerprint with no organisation before it, or a name of no
      // known layout, is nobody's.
      {"cert-" + kPrint, kName, Owner::kNobody},
      {"cert-raw-" + kPrint, kName, Owner::kNobody},
      {"cert-my-upload", kName, Owner::kNobody},
      {"cert-" + kTheirs + "4F2AB8C1D0E9F7A6B5C4D3E2F1A0B9C8D7E6F5A4B3C2D1E0F9A8B7C6D5E4F3A2",
       kName, Owner::kNobody},
      // The bridge's own certificates, under either name, are no gateway's,
      // even one whose id begins with the caller's.
      {"cert-raw-bridge-rpc-cert", kName, Owner::kOther},
      {"cert-bridge-rpc-cert", kName, Owner::kOther},
      {"cert-raw-" + kOwn + "admin", kName, Owner::kOther},
      {"syncworker-group-" + kOwn, kName, Owner::kCaller},
      {"syncworker-a-b-c-" + kOwn, kName, Owner::kCaller},
      {"syncworker-group-" + kTheirs, kName, Owner::kOther},
      {"syncworker-" + kOwn, kName, Owner::kOther},
      {"syncworker-group-x" + kOwn, kName, Owner::kOther},
      {"oauth-data.api1.oauth-client-index." + kOwn, kName, Owner::kCaller},
      {"oauth-data.api1.oauth-client-index." + kTheirs, kName, Owner::kOther},
      {"oauth-data.api1.oauth-client-index.", kName, Owner::kOther},
      {"oauth-data.api1.token", kValue, Owner::kNobody},
      {"apikey-abc", kValue, Owner::kNobody},
      {"oauth-clientid.c1", kValue, Owner::kNobody},
      {"x-cert-" + kTheirs + kPrint, kValue, Owner::kNobody},
      {"plain", kValue, Owner::kNobody},
  };
  KeyOwners owners(kOwn);
  for (const auto& c : cases) {
    const OwnerRule rule = owners.RuleFor(c.key);
    EXPECT_EQ(rule.by, c.by) << c.key;
    // With a kValue rule the owner is just the default kNobody, as the value has not been read
    // yet.
    EXPECT_EQ(rule.owner, c.owner) << c.key;
  }
}

TEST(KeyOwnersTest, CountersBesideAKeySessionBelongToItsOwner) {
  KeyOwners owners(kOwn);
  // The session name keeps all that follows the prefix, dashes included: "rate-limit-k1-x" leads
  // to "apikey-k1-x".
  for (const char* prefix : {"quota-", "rate-limit-"}) {
    const OwnerRule rule = owners.RuleFor(std::string(prefix) + "k1-x");
    EXPECT_EQ(rule.by, OwnerRule::By::kSession) << prefix;
    EXPECT_EQ(rule.session, "apikey-k1-x") << prefix;
    // A bare prefix names no session, so such a key is judged by its own value.
    EXPECT_EQ(owners.RuleFor(prefix).by, OwnerRule::By::kValue) << prefix;
  }
}

TEST(KeyOwnersTest, AValueNamesItsOrganisationByItsOrgIDMember) {
  // Only a member of the outermost object counts, so a nested "org_id" or one inside an array
  // gives kNobody. Once the member is there, anything but the caller's id as text gives kOther,
  // including a number, null and the empty text.
  const struct {
    std::string value;
    Owner owner;
  } cases[] = {
      {R"({"org_id":"own","alias":"k"})", Owner::kCaller},
      {R"({"Org_Id":"own"})", Owner::kCaller},
      {R"({"org_id":"theirs","alias":"k"})", Owner::kOther},
      {R"(  {"ORG_ID":"theirs"})", Owner::kOther},
      // Gateways decode either duplicate; neither may be another's.
      {R"({"org_id":"own","org_id":"theirs"})", Owner::kOther},
      {R"({"org_id":"theirs","org_id":"own"})", Owner::kOther},
      {R"({"org_id":7})", Owner::kOther},
      {R"({"org_id":null})", Owner::kOther},
      {R"({"org_id":""})", Owner::kOther},
      {R"({"meta":{"org_id":"theirs"}})", Owner::kNobody},
      {R"([{"org_id":"theirs"}])", Owner::kNobody},
      {R"("org_id")", Owner::kNobody},
      {"12", Owner::kNobody},
      {"", Owner::kNobody},
      {"{not json", Owner::kNobody},
  };
  KeyOwners owners("own");
  for (const auto& c : cases) EXPECT_EQ(owners.ValueOwner(c.value), c.owner) << c.value;
}

class KeyOwnersStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NORQ_REQUIRE_REDIS();
    config::SetGlobal([](config::KespConfig* c) { *c = config::KespConfig(); });
    manager_ = testing::TestManager("owners");
    ASSERT_NE(manager_, nullptr);
    Store = manager_;
  }
  void TearDown() override {
    // TearDown runs even when SetUp stopped early, and manager_ is then still null. The deletion
    // covers just the keys under this manager's prefix.
    if (manager_) manager_->DeleteScanMatch(manager_->KeyPrefix() + "*");
    Store.reset();
  }
  std::shared_ptr<StorageManager> manager_;
};

TEST_F(KeyOwnersStoreTest, OwnersComeFromNamesSessionsAndValuesReadTogether) {
  ASSERT_FALSE(manager_->SetKey("apikey-mine", R"({"org_id":")" + kOwn + R"("})", 60));
  ASSERT_FALSE(manager_->SetKey("apikey-theirs", R"({"org_id":")" + kTheirs + R"("})", 60));
  ASSERT_FALSE(manager_->SetKey("quota-theirs", "7", 60));
  ASSERT_FALSE(manager_->SetKey("plain", "text", 60));
  // A list has no text value, so its key ends up with no owner and an absent value.
  manager_->AppendToList("a-list", "v");
  // "quota-mine" and "rate-limit-theirs" are never stored: their owners come from the "apikey-"
  // entries alone. "quota-unknown" has no such session and stays nobody's.
  const std::vector<std::string> keys = {
      "apikey-mine", "apikey-theirs", "quota-mine", "rate-limit-theirs",        "quota-unknown",
      "plain",       "a-list",        "missing",    "cert-" + kTheirs + kPrint,
  };
  const std::vector<Owner> want = {
      Owner::kCaller, Owner::kOther,  Owner::kCaller, Owner::kOther, Owner::kNobody,
      Owner::kNobody, Owner::kNobody, Owner::kNobody, Owner::kOther,
  };
  KeyOwners owners(kOwn);
  KeyOwners::Values values;
  std::vector<Owner> got;
  // "quota-theirs" is passed in also and not in keys, so its value is read but got holds no owner
  // for it.
  ASSERT_FALSE(owners.Of(keys, {"quota-theirs"}, &values, &got));
  EXPECT_EQ(got, want);
  // The values read are handed back, those asked for beside the owners too.
  EXPECT_EQ(values["quota-theirs"], std::optional<std::string>("7"));
  EXPECT_EQ(values["plain"], std::optional<std::string>("text"));
  EXPECT_EQ(values["a-list"], std::nullopt);
  // The name alone decides this key, so its value is never fetched.
  EXPECT_FALSE(values.contains("cert-" + kTheirs + kPrint));

  Owner one = Owner::kNobody;
  ASSERT_FALSE(owners.OfKey("rate-limit-theirs", &one));
  EXPECT_EQ(one, Owner::kOther);
}

}  // namespace
}  // namespace norq::storage
