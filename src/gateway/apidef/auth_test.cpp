/*
 * Checks the encoded forms of the authentication records: JSON against golden files, and BSON by
 * decoding documents or filled records and encoding them again. Builders from the testing headers
 * supply the filled records, while empty ones are made in place. Between the encoding checks,
 * small tests pin down the helper methods: the cache timeout in seconds, when upstream
 * authentication counts as enabled, and when a source gives out its key name. Each test builds its
 * own values, so they need no particular order.
 */
#include "gateway/apidef/auth.h"

#include <gtest/gtest.h>

#include <string>

#include "encoding/bson/marshal.h"
#include "encoding/bson/unmarshal.h"
#include "encoding/json/encode.h"
#include "gateway/apidef/testing_bson_doc.h"
#include "gateway/apidef/testing_full_auth.h"
#include "gateway/apidef/testing_golden.h"
#include "gateway/apidef/upstream_auth.h"

namespace norq::gateway::apidef {
namespace {

TEST(AuthGolden, MatchesGoEncoding) {
  testing::ExpectGolden(testing::FullAuthConfig("authToken"), "auth_config_full.json");
  testing::ExpectGolden(testing::FullAuthConfigs(), "auth_configs_full.json");
  testing::ExpectGolden(testing::FullExternalOAuth(), "external_oauth_full.json");
  testing::ExpectGolden(testing::FullOpenIDOptions(), "openid_options_full.json");
  testing::ExpectGolden(testing::FullOAuthMeta(), "oauth_meta_full.json");
  testing::ExpectGolden(testing::FullBasicAuthMeta(), "basic_auth_full.json");
  testing::ExpectGolden(testing::FullJWKs(), "jwks_full.json");
  testing::ExpectGolden(testing::FullScopes(), "scopes_full.json");
  testing::ExpectGolden(testing::FullNotificationsManager(), "notifications_full.json");
  testing::ExpectGolden(testing::FullRequestSigningMeta(), "request_signing_full.json");
  testing::ExpectGolden(testing::FullAuthProviderMeta(), "auth_provider_full.json");
  testing::ExpectGolden(testing::FullSessionProviderMeta(), "session_provider_full.json");
  testing::ExpectGolden(testing::FullUpstreamAuth(), "upstream_auth_full.json");
}

TEST(AuthGolden, EmptyRecordsKeepTheirAlwaysWrittenKeys) {
  // Scopes writes both claims although each is empty; UpstreamBasicAuth
  // leaves "enabled" out when false; the embedded client data lies at the
  // top level of the credentials' object.
  testing::ExpectGolden(Scopes(), "scopes_empty.json");
  testing::ExpectGolden(UpstreamAuth(), "upstream_auth_empty.json");
  // Only the URL is set, so this golden file fixes how a timeout left at its default is written.
  JWK k;
  k.URL = "https://idp.example/jwks";
  testing::ExpectGolden(k, "jwk_zero_timeout.json");
}

// The argument 42 is the fallback, expected for zero and negative timeouts. A positive timeout is
// cut to whole seconds: 90900000000 ns gives 90. The row 999999999 gives 0 and not 42, so the test
// for "set" must look at the nanoseconds and not at the divided result.
TEST(JWK, GetCacheTimeoutSeconds) {
  struct Case {
    int64_t timeout_ns;
    int64_t want;
  } cases[] = {{90900000000, 90}, {0, 42}, {-5000000000, 42}, {999999999, 0}, {1000000000, 1}};
  for (const auto& c : cases) {
    JWK k;
    k.CacheTimeout = ReadableDuration(c.timeout_ns);
    EXPECT_EQ(k.GetCacheTimeoutSeconds(42), c.want) << c.timeout_ns;
  }
}

// The record's own switch and at least one of the two methods must be on. The last row turns both
// methods on and still expects false, because the outer switch is off.
TEST(UpstreamAuth, IsEnabled) {
  struct Case {
    bool enabled, basic, oauth;
    bool want;
  } cases[] = {{true, false, false, false},
               {true, true, false, true},
               {true, false, true, true},
               {false, true, true, false}};
  for (const auto& c : cases) {
    UpstreamAuth u;
    u.Enabled = c.enabled;
    u.BasicAuth.Enabled = c.basic;
    u.OAuth.Enabled = c.oauth;
    EXPECT_EQ(u.IsEnabled(), c.want);
    // The OAuth part answers from its own switch alone: in the last row it is true while the whole
    // record is not enabled.
    EXPECT_EQ(u.OAuth.IsEnabled(), c.oauth);
  }
}

TEST(AuthSource, AuthKeyNameOnlyWhenEnabled) {
  // The name is filled in while the switch is off, so the empty result below comes from the switch
  // and not from a missing name.
  AuthSource s{false, "X-Auth"};
  EXPECT_FALSE(s.IsEnabled());
  EXPECT_EQ(s.AuthKeyName(), "");
  s.Enabled = true;
  EXPECT_EQ(s.AuthKeyName(), "X-Auth");
}

}  // namespace
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef {
namespace {

TEST(AuthBSON, DocumentKeysAsGoStoresThem) {
  // Embedded client data nests under its lower-cased field name; fields
  // without a document annotation use theirs; runtime fields are absent.
  const std::string doc = testing::BSONFromJSON(R"({
    "enabled": true,
    "basic_auth": {"enabled": true, "username": "u", "password": "p",
                   "header": {"enabled": true, "name": "X-B"}},
    "oauth": {"enabled": true, "allowed_authorize_types": ["clientCredentials"],
      "client_credentials": {"clientauthdata": {"client_id": "id", "client_secret": "s"},
        "header": {"enabled": false, "name": ""}, "token_url": "https://t", "scopes": ["a"],
        "extra_metadata": []},
      "password": {"clientauthdata": {"client_id": "pid"}, "header": {"enabled": false, "name": ""},
        "username": "alice", "password": "pw", "token_url": "https://t", "scopes": [],
        "extra_metadata": []}}
  })");
  UpstreamAuth u;
  // Unmarshal returns an error that tests true on failure, so false means success. ASSERT ends the
  // test here, since the checks below read what was decoded.
  ASSERT_FALSE(encoding::bson::Unmarshal(doc, &u));
  EXPECT_EQ(u.OAuth.ClientCredentials.ClientAuthData.ClientID, "id");
  EXPECT_EQ(u.OAuth.ClientCredentials.ClientAuthData.ClientSecret, "s");
  // Under "oauth" the key "password" holds a whole record, read into PasswordAuthentication; the
  // password string itself lies one level deeper under the same key.
  EXPECT_EQ(u.OAuth.PasswordAuthentication.ClientAuthData.ClientID, "pid");
  EXPECT_EQ(u.OAuth.PasswordAuthentication.Username, "alice");
  EXPECT_TRUE(u.IsEnabled());
  std::string out;
  ASSERT_FALSE(encoding::bson::Marshal(u, &out));
  // The password part of the document has no "client_secret", so equality also requires an empty
  // secret to be left out again, while empty "scopes" and empty names must be written.
  EXPECT_EQ(testing::BSONToJSON(out), testing::BSONToJSON(doc));

  const std::string scopes_doc = testing::BSONFromJSON(R"({
    "jwt": {"scope_claim_name": "scope", "scopetopolicy": {"read": "p1"}},
    "oidc": {"scope_claim_name": "", "scopetopolicy": {}}})");
  Scopes s;
  ASSERT_FALSE(encoding::bson::Unmarshal(scopes_doc, &s));
  EXPECT_EQ(s.JWT.ScopeToPolicy.find("read")->second, "p1");
  // Two ways to end with a nil map: an explicit null, and a key the document form does not know,
  // which is skipped without an error.
  Scopes nulls;
  ASSERT_FALSE(encoding::bson::Unmarshal(
      testing::BSONFromJSON(
          R"({"jwt": {"scopetopolicy": null}, "oidc": {"scope_to_policy": {"a": "b"}}})"),
      &nulls));
  EXPECT_TRUE(nulls.JWT.ScopeToPolicy.IsNil());
  EXPECT_TRUE(nulls.OIDC.ScopeToPolicy.IsNil());  // not the JSON key
  // out still holds the document from the previous step, so the comparison passes only if Marshal
  // replaces the old contents.
  ASSERT_FALSE(encoding::bson::Marshal(s, &out));
  EXPECT_EQ(testing::BSONToJSON(out), testing::BSONToJSON(scopes_doc));

  const std::string jwk_doc = testing::BSONFromJSON(
      R"({"url": "https://k", "cache_timeout": {"$numberLong": "90000000000"}})");
  JWK k;
  ASSERT_FALSE(encoding::bson::Unmarshal(jwk_doc, &k));
  // 90 seconds in nanoseconds is too large for 32 bits, which is why the document spells it as
  // $numberLong.
  EXPECT_EQ(k.CacheTimeout.ns, 90000000000);
  ASSERT_FALSE(encoding::bson::Marshal(k, &out));
  EXPECT_EQ(testing::BSONToJSON(out), testing::BSONToJSON(jwk_doc));
}

TEST(AuthBSON, FullRecordsRoundTrip) {
  // Encoded, decoded and encoded again, a record gives the same document.
  auto round_trip = [](const auto& value) {
    using T = std::decay_t<decltype(value)>;
    std::string doc;
    // ASSERT returns only from the lambda, so a record that fails here does not stop the records
    // after it from being tried.
    ASSERT_FALSE(encoding::bson::Marshal(value, &doc));
    // Starts from defaults, so whatever the second encoding adds to them must have come through
    // doc.
    T back;
    ASSERT_FALSE(encoding::bson::Unmarshal(doc, &back));
    std::string again;
    ASSERT_FALSE(encoding::bson::Marshal(back, &again));
    EXPECT_EQ(testing::BSONToJSON(again), testing::BSONToJSON(doc));
  };
  round_trip(testing::FullAuthConfig("jwt"));
  round_trip(testing::FullExternalOAuth());
  round_trip(testing::FullOpenIDOptions());
  round_trip(testing::FullOAuthMeta());
  round_trip(testing::FullBasicAuthMeta());
  round_trip(testing::FullScopes());
  round_trip(testing::FullNotificationsManager());
  round_trip(testing::FullRequestSigningMeta());
  round_trip(testing::FullAuthProviderMeta());
  round_trip(testing::FullSessionProviderMeta());
  round_trip(testing::FullUpstreamAuth());
}

}  // namespace
}  // namespace norq::gateway::apidef
