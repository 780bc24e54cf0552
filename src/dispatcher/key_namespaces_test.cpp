/*
 * Checks the prefix test with one or more keys from each protected namespace and with near misses
 * that must stay open to gateways.
 */
#include "dispatcher/key_namespaces.h"

#include <gtest/gtest.h>

#include <string>

namespace norq::dispatcher {
namespace {

TEST(KeyNamespacesTest, TheBridgesOwnKeysAreKnownByTheirStart) {
  // The near misses guard the edges: "vorl-kesp-session" and "hybrid-node" stop short of a full
  // prefix, "x-vorl-kesp-sessions.client" holds one after the start, and the empty key begins with
  // none.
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

}  // namespace
}  // namespace norq::dispatcher
