// The JSON of policies, sessions and access rights against Go's goldens
// (tools/gatewaymodels): encoding gives the very same bytes, and decoding a
// golden gives a record that encodes back to it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "encoding/json/raw_message.h"
#include "gateway/apidef/testing_golden.h"
#include "gateway/user/testing_full_records_test.h"

namespace norq::gateway::user {
namespace {

// Uses EXPECT, not ASSERT, because a fatal assertion can only return from a void function; after a
// failed Marshal the caller still gets whatever is in out.
template <class T>
std::string Encode(const T& v) {
  std::string out;
  base::Error err = encoding::json::Marshal(v, &out);
  EXPECT_FALSE(err) << err.Message();
  return out;
}

// Compares encoded bytes both times, so T needs no equality operator. A fatal assertion leaves
// only this helper, and the caller goes on to its next record.
template <class T>
void ExpectRoundTrip(const T& value, const std::string& golden_name) {
  std::string golden = apidef::testing::ReadTestdata(golden_name);
  // Stops here on an empty golden, before it is compared or decoded.
  ASSERT_FALSE(golden.empty()) << golden_name;
  EXPECT_EQ(Encode(value), golden);
  T decoded;
  base::Error err = encoding::json::Unmarshal(golden, &decoded);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(Encode(decoded), golden);
}

TEST(UserGoldenTest, FullAndEmptyRecordsMatchGo) {
  ExpectRoundTrip(testing::FullPolicy(), "policy_full.json");
  ExpectRoundTrip(Policy{}, "policy_empty.json");
  ExpectRoundTrip(testing::FullSession(), "session_full.json");
  ExpectRoundTrip(SessionState{}, "session_empty.json");
}

// Looks at decoded fields directly, since a round trip compares only text and would not show a
// value lost on both ways.
TEST(UserGoldenTest, DecodedPolicyKeepsIdentitySmoothingAndNulls) {
  Policy p;
  ASSERT_FALSE(encoding::json::Unmarshal(apidef::testing::ReadTestdata("policy_full.json"), &p));
  EXPECT_EQ(p.MID.Hex(), "5f8d0d55b54764421b7156c3");
  ASSERT_TRUE(p.Smoothing);
  EXPECT_EQ(p.Smoothing->Threshold, 500);
  const AccessDefinition& a = p.AccessRights["api-users"];
  ASSERT_TRUE(a.Limit.RateLimit.Smoothing);
  EXPECT_EQ(a.Limit.RateLimit.Rate, 100);
  EXPECT_EQ(a.Limit.QuotaRenewalRate, 3600);
  EXPECT_EQ(a.Limit.SetBy, "");  // never on the wire
  EXPECT_FALSE(a.AllowedURLs[1].Methods.IsNil());

  Policy empty;
  ASSERT_FALSE(
      encoding::json::Unmarshal(apidef::testing::ReadTestdata("policy_empty.json"), &empty));
  // Containers and pointer must come back nil, not as empty containers or an allocated record.
  EXPECT_TRUE(empty.Tags.IsNil());
  EXPECT_TRUE(empty.AccessRights.IsNil());
  EXPECT_FALSE(empty.Smoothing);
}

// Each case is encoded and compared with the entry of the same name in the
// golden object; these are the values where the omitzero rules and the
// records' IsZero methods decide what a gateway receives.
TEST(UserGoldenTest, OmitZeroEdgesMatchGo) {
  using apidef::RateLimitSmoothing;
  using reflect::Ptr;
  // A non-null pointer to a record that has a threshold but was never enabled. Three cases share
  // it, so none of them may change it.
  Ptr<RateLimitSmoothing> disabled = Ptr<RateLimitSmoothing>::Make();
  disabled->Threshold = 500;
  // Negative zero equals 0 under == but has its sign bit set, so a test by value and a test by
  // bits disagree on whether it is zero.
  const double neg_zero = std::copysign(0.0, -1.0);

  // The lambdas run in the loop at the end of this test, so those that capture disabled and
  // neg_zero by reference still find them alive.
  std::map<std::string, std::function<std::string()>> cases = {
      {"limit_smoothing_only",
       [] {
         // The pointer is the only thing set, so it alone decides whether the limit counts as
         // zero.
         AccessDefinition a;
         a.Limit.RateLimit.Smoothing = testing::FullSmoothing();
         return Encode(a);
       }},
      {"limit_negative_zero_rate",
       [&] {
         AccessDefinition a;
         a.Limit.RateLimit.Rate = neg_zero;
         return Encode(a);
       }},
      {"limit_negative_zero_interval",
       [&] {
         // QuotaMax makes the limit non-zero by itself, so what is tested is how the interval is
         // written, not whether the limit as a whole is zero.
         AccessDefinition a;
         a.Limit.ThrottleInterval = neg_zero;
         a.Limit.QuotaMax = 1;
         return Encode(a);
       }},
      {"limit_set_by_only",
       [] {
         // SetBy is not encoded, yet here it is the only field that differs from a zero limit.
         AccessDefinition a;
         a.Limit.SetBy = "policy";
         return Encode(a);
       }},
      {"mcp_rules_empty_lists",
       [] {
         // Three lists are empty but not nil, while the Blocked list of the JSON-RPC rules stays
         // nil, so both states appear in one record.
         AccessDefinition a;
         a.MCPAccessRights.Tools.Allowed.MakeEmpty();
         a.MCPAccessRights.Tools.Blocked.MakeEmpty();
         a.JSONRPCMethodsAccessRights.Allowed.MakeEmpty();
         return Encode(a);
       }},
      {"endpoints_empty",
       [] {
         // In Go, omitempty drops a list of length 0, but omitzero drops only a nil one, so an
         // empty list tells the two apart.
         AccessDefinition a;
         a.Endpoints.MakeEmpty();
         return Encode(a);
       }},
      {"method_limits",
       [] {
         // Both Limit fields are tagged omitzero. The first holds only a smoothing record with
         // nothing set in it, the second only a Per.
         AccessDefinition a;
         JSONRPCMethodLimit j;
         j.Name = "a";
         j.Limit.Smoothing = Ptr<RateLimitSmoothing>::Make();
         a.JSONRPCMethods = {j};
         MCPPrimitiveLimit m;
         m.Type = "tool";
         m.Name = "b";
         m.Limit.Per = 1;
         a.MCPPrimitives = {m};
         return Encode(a);
       }},
      {"rate_limit_disabled_smoothing",
       [&] {
         RateLimit r;
         r.Rate = 1;
         r.Smoothing = disabled;
         return Encode(r);
       }},
      {"rate_limit_enabled_smoothing",
       [] {
         // The reverse of the case before: smoothing is enabled, but Rate stays 0.
         RateLimit r;
         r.Smoothing = Ptr<RateLimitSmoothing>::Make();
         r.Smoothing->Enabled = true;
         return Encode(r);
       }},
      {"session_disabled_smoothing",
       [&] {
         SessionState s;
         s.Smoothing = disabled;
         return Encode(s);
       }},
      {"session_monitor_empty_list",
       [] {
         SessionState s;
         s.Monitor.TriggerLimits.MakeEmpty();
         return Encode(s);
       }},
      {"session_negative_zero_allowance",
       [&] {
         SessionState s;
         s.Allowance = neg_zero;
         return Encode(s);
       }},
      {"policy_disabled_smoothing",
       [&] {
         // The policy's smoothing tag has no omit option, so the same disabled record is tested
         // under a different rule than in a field that can be left out.
         Policy p;
         p.Smoothing = disabled;
         return Encode(p);
       }},
      {"field_access_zero_limits",
       [] {
         FieldAccessDefinition f;
         f.TypeName = "T";
         return Encode(f);
       }},
      {"endpoint_method_zero_limit",
       [] {
         // The limit of an endpoint method is tagged without omitzero, unlike those of JSON-RPC
         // methods and MCP primitives, so a zero limit is tested here under the other rule.
         EndpointMethod m;
         m.Name = "GET";
         return Encode(m);
       }},
      {"access_definition_empty_versions",
       [] {
         AccessDefinition a;
         a.Versions.MakeEmpty();
         a.AllowedURLs.MakeEmpty();
         return Encode(a);
       }},
  };

  // RawMessage keeps each entry as text, so key order and number format are compared too.
  reflect::Map<std::string, encoding::json::RawMessage> golden;
  ASSERT_FALSE(
      encoding::json::Unmarshal(apidef::testing::ReadTestdata("limit_edges.json"), &golden));
  // Equal sizes, together with the lookup of each case name below, prove that both sides have the
  // same names; a golden entry without a case fails here.
  ASSERT_EQ(golden.size(), cases.size());
  for (const auto& [name, encode] : cases) {
    auto it = golden.find(name);
    ASSERT_NE(it, golden.end()) << name;
    EXPECT_EQ(encode(), it->second.str()) << name;
  }
}

}  // namespace
}  // namespace norq::gateway::user
