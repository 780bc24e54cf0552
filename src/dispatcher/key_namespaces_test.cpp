#include "dispatcher/key_namespaces.h"

#include <gtest/gtest.h>

#include <string>

namespace norq::dispatcher {
namespace {

TEST(KeyNamespacesTest, TheBridgesOwnKeysAreKnownByTheirStart) {
  const struct {
    std::string key;
    bool internal;
  } cases[] = {
      {"vorl-kesp-sessions.client-1", true},
      {"vorl-kesp-sessions.", true},
      {"vorl-kesp-ownership.client-1", true},
      {"vorl-admin-api-key", true},
      {"analytics-vorl-system-analytics", true},
      {"vorl-kesp-cachev5-org.group", true},
      {"hybrid-node.g_n", true},
      {"hybrid-node-org.g_n", true},
      {"hybrid-nodes-index", true},
      // A gateway's own keys, and names that merely hold a namespace.
      {"apikey-0123abcd", false},
      {"quota-0123abcd", false},
      {"rate-limit-0123abcd", false},
      {"cert-org1abc", false},
      {"oauth-clientid.client", false},
      {"orgkey.org1", false},
      {"x-vorl-kesp-sessions.client", false},
      {"vorl-kesp-session", false},
      {"vorl-", false},
      {"hybrid-node", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(internalKey(c.key), c.internal) << c.key;
}

TEST(KeyNamespacesTest, RecordsOfOtherOrganisationsAreTold) {
  const struct {
    std::string value;
    bool other;
  } cases[] = {
      {R"({"org_id":"own","alias":"k"})", false},
      {R"({"org_id":"theirs","alias":"k"})", true},
      {R"(  {"ORG_ID":"theirs"})", true},
      {R"({"Org_Id":"own"})", false},
      {R"({"org_id":"own","org_id":"theirs"})", true},
      {R"({"org_id":7})", true},
      {R"({"org_id":null})", true},
      {R"({"org_id":""})", true},
      {R"({"meta":{"org_id":"theirs"}})", false},
      {R"([{"org_id":"theirs"}])", false},
      {R"("org_id")", false},
      {"12", false},
      {"", false},
      {"{not json", false},
  };
  for (const auto& c : cases) EXPECT_EQ(otherOrgRecord(c.value, "own"), c.other) << c.value;
}

}  // namespace
}  // namespace norq::dispatcher
