/*
 * Builds API definitions in memory, or decodes one from BSON, runs a migration step on them and
 * compares the fields it leaves behind. MigrateVersioning changes the definition in place into the
 * base version and returns the other versions as child definitions, while Migrate combines that
 * step with the rest. After a split each definition keeps its one version under the empty key,
 * which is why the endpoint and cache tests fill in the version at "" before calling their step.
 * An error comes back beside an empty list of children.
 */
#include "gateway/apidef/migrate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/bson/unmarshal.h"
#include "encoding/json/encode.h"
#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/testing_bson_doc.h"
#include "gateway/apidef/testing_golden.h"

namespace norq::gateway::apidef {
namespace {

using ::testing::ElementsAre;

// Keeps the map's iteration order, so a check against several keys, such as authToken then jwt,
// pins that order as well as the contents.
template <class V>
std::vector<std::string> Keys(const Map<std::string, V>& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.push_back(k);
  return out;
}

using testing::JSON;

// Sets only the name inside the value. The map key is chosen separately by the caller, and the two
// may differ, as in the escaping test.
VersionInfo Version(std::string name) {
  VersionInfo v;
  v.Name = std::move(name);
  return v;
}

// Petstore, A, /pets/, versions stable (the default) and "beta 2".
APIDefinition Petstore() {
  APIDefinition a;
  a.Name = "Petstore";
  a.APIID = "A";
  // A non-empty Id lets the split test see that the child does not inherit it.
  a.Id = persistent::model::ObjectID(std::string(12, '\x01'));
  a.Proxy.ListenPath = "/pets/";
  a.Proxy.TargetURL = "http://pets.internal/";
  VersionInfo stable = Version("stable");
  // The two expiry dates differ so that a test can tell which version a definition's Expiration
  // was taken from.
  stable.Expires = "2030-01-01 00:00";
  VersionInfo beta = Version("beta 2");
  beta.Expires = "2029-06-01 00:00";
  // Only this version overrides the target, so the base must keep pets.internal while the child
  // takes beta.internal.
  beta.OverrideTarget = "http://beta.internal/";
  a.VersionData.DefaultVersion = "stable";
  a.VersionData.Versions = {{"stable", stable}, {"beta 2", beta}};
  return a;
}

// The default version stays in the original definition and the other one becomes a child that
// starts as a copy of shared settings such as the name and listen path, with its own values laid
// over them.
TEST(MigrateVersioning, SplitsVersionsIntoChildDefinitions) {
  APIDefinition a = Petstore();
  auto [children, err] = a.MigrateVersioning();
  ASSERT_FALSE(err) << err.Message();

  EXPECT_TRUE(a.VersionDefinition.Enabled);
  EXPECT_EQ(a.VersionDefinition.Name, "stable");
  // "self" marks the base definition itself as the default version, rather than one of the entries
  // in its Versions map.
  EXPECT_EQ(a.VersionDefinition.Default, "self");
  EXPECT_EQ(a.VersionName, "stable");
  EXPECT_EQ(a.Expiration, "2030-01-01 00:00");
  EXPECT_EQ(a.Proxy.TargetURL, "http://pets.internal/");
  // One version is left in the definition, so it counts as not versioned and no longer names a
  // default.
  EXPECT_TRUE(a.VersionData.NotVersioned);
  EXPECT_EQ(a.VersionData.DefaultVersion, "");
  ASSERT_THAT(Keys(a.VersionData.Versions), ElementsAre(""));
  EXPECT_EQ(a.VersionData.Versions[""].Name, "stable");
  // The expiry moves rather than being copied: it is now in Expiration and empty in the version.
  EXPECT_EQ(a.VersionData.Versions[""].Expires, "");

  ASSERT_EQ(children.size(), 1u);
  const APIDefinition& c = children[0];
  // The child's id is generated, so only its length and its difference from the parent's id can be
  // checked.
  EXPECT_EQ(c.APIID.size(), 32u);
  EXPECT_NE(c.APIID, "A");
  // The link runs both ways: the base maps the version name to the child's APIID, and the child's
  // BaseID below names the base.
  EXPECT_EQ(JSON(a.VersionDefinition.Versions), R"({"beta 2":")" + c.APIID + R"("})");
  EXPECT_TRUE(c.Id.empty());
  // The space in "beta 2" becomes a plus sign in the name and the listen path, while VersionName
  // keeps the raw text.
  EXPECT_EQ(c.Name, "Petstore-beta+2");
  EXPECT_TRUE(c.Internal);
  EXPECT_EQ(c.Proxy.ListenPath, "/pets-beta+2/");
  EXPECT_EQ(c.Proxy.TargetURL, "http://beta.internal/");
  EXPECT_EQ(c.VersionDefinition.BaseID, "A");
  // A child is not a base in its own right, so its versioning is off and its Versions map is nil,
  // not merely empty.
  EXPECT_FALSE(c.VersionDefinition.Enabled);
  EXPECT_TRUE(c.VersionDefinition.Versions.IsNil());
  EXPECT_EQ(c.VersionName, "beta 2");
  EXPECT_EQ(c.Expiration, "2029-06-01 00:00");
  EXPECT_TRUE(c.VersionData.NotVersioned);
  ASSERT_THAT(Keys(c.VersionData.Versions), ElementsAre(""));
  // The assertion above guarantees the entry, so the result of find can be dereferenced.
  const VersionInfo& r = c.VersionData.Versions.find("")->second;
  EXPECT_EQ(r.Name, "beta 2");
  EXPECT_EQ(r.Expires, "");
  // The override has been moved into Proxy.TargetURL, so it must not remain here as a second
  // source for the target.
  EXPECT_EQ(r.OverrideTarget, "");
}

// Children come in byte order of the version name, whatever order the map was filled in: "B" is
// 0x42 and sorts before "a" at 0x61. The base, "m", is not among them.
TEST(MigrateVersioning, ChildrenSortedByVersionName) {
  APIDefinition a;
  a.APIID = "A";
  a.VersionData.DefaultVersion = "m";
  a.VersionData.Versions = {
      {"z", Version("z")}, {"m", Version("m")}, {"B", Version("B")}, {"a", Version("a")}};
  auto [children, err] = a.MigrateVersioning();
  ASSERT_FALSE(err);
  std::vector<std::string> names;
  for (const auto& c : children) names.push_back(c.VersionName);
  EXPECT_THAT(names, ElementsAre("B", "a", "z"));
}

// The named default version is the base if the map has it. Otherwise "Default" is taken if
// present, and failing that the first name in order, so {"b", "a"} gives "a". In these fallback
// cases VersionDefinition.Default stays empty instead of becoming "self".
TEST(MigrateVersioning, ChoosesTheBaseVersion) {
  struct Case {
    std::string default_version;
    std::vector<std::string> versions;
    std::string base;
    std::string want_default;
    size_t children;
  } cases[] = {
      {"b", {"a", "b"}, "b", "self", 1},
      {"missing", {"b", "a"}, "a", "", 1},
      {"missing", {"b", "Default", "a"}, "Default", "", 2},
      {"", {}, "Default", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.default_version + "/" + c.base);
    APIDefinition a;
    a.VersionData.DefaultVersion = c.default_version;
    // Makes the map present but empty, so that the case without versions does not run on a nil
    // map.
    a.VersionData.Versions.MakeEmpty();
    for (const auto& n : c.versions) a.VersionData.Versions[n] = Version(n);
    auto [children, err] = a.MigrateVersioning();
    ASSERT_FALSE(err);
    EXPECT_EQ(a.VersionName, c.base);
    EXPECT_EQ(a.VersionDefinition.Name, c.base);
    EXPECT_EQ(a.VersionDefinition.Default, c.want_default);
    EXPECT_EQ(children.size(), c.children);
    // With no versions the base is still called "Default", but there is no version to take a name
    // from, so the one under "" has an empty name.
    EXPECT_EQ(a.VersionData.Versions[""].Name, c.versions.empty() ? "" : c.base);
  }
}

// A definition that is not versioned has nothing to split; its only version is moved to the empty
// key and no child is made.
TEST(MigrateVersioning, NotVersionedWithOneVersion) {
  APIDefinition a;
  a.VersionDefinition.Location = "header";
  a.VersionData.NotVersioned = true;
  VersionInfo d = Version("Default");
  d.Expires = "2030-01-01 00:00";
  d.OverrideTarget = "http://other/";
  a.VersionData.Versions = {{"Default", d}};
  auto [children, err] = a.MigrateVersioning();
  ASSERT_FALSE(err);
  EXPECT_TRUE(children.empty());
  // The whole VersionDefinition returns to its zero value, so the "header" location set above is
  // dropped.
  EXPECT_EQ(JSON(a.VersionDefinition), JSON(VersionDefinition()));
  EXPECT_EQ(a.Expiration, "");  // only versioned definitions take the expiry
  // Unlike the expiry, the override target is applied to the proxy even when the definition is not
  // versioned.
  EXPECT_EQ(a.Proxy.TargetURL, "http://other/");
  ASSERT_THAT(Keys(a.VersionData.Versions), ElementsAre(""));
  EXPECT_EQ(a.VersionData.Versions[""].Name, "Default");
}

// One trailing slash is removed, then a dash, the version name and a slash are added. "/api//"
// therefore becomes "/api/" and then "/api/-beta/". When nothing is left before the name, as for
// "/" and "", the dash is left out and the path is "/beta/".
TEST(MigrateVersioning, ChildListenPath) {
  struct Case {
    std::string listen_path, want;
  } cases[] = {{"/", "/beta/"},
               {"", "/beta/"},
               {"/api", "/api-beta/"},
               {"/api/", "/api-beta/"},
               {"/api//", "/api/-beta/"}};
  for (const auto& c : cases) {
    APIDefinition a;
    a.Proxy.ListenPath = c.listen_path;
    a.VersionData.DefaultVersion = "v1";
    a.VersionData.Versions = {{"v1", Version("v1")}, {"beta", Version("beta")}};
    auto [children, err] = a.MigrateVersioning();
    ASSERT_FALSE(err);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].Proxy.ListenPath, c.want) << c.listen_path;
  }
}

// Reserved characters become percent codes, a space becomes a plus sign, é becomes its two UTF-8
// bytes %C3%A9 and the tilde stays. The text comes from the map key, not from the version's own
// name, which is "x" here.
TEST(MigrateVersioning, EscapesVersionNamesAsQueryComponents) {
  APIDefinition a;
  a.Name = "n";
  a.VersionData.DefaultVersion = "v1";
  a.VersionData.Versions = {{"v1", Version("v1")}, {"a/b?c&d é~", Version("x")}};
  auto [children, err] = a.MigrateVersioning();
  ASSERT_FALSE(err);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].Name, "n-a%2Fb%3Fc%26d+%C3%A9~");
  EXPECT_EQ(children[0].VersionName, "a/b?c&d é~");
}

// StripPath is cleared for both locations, but its value is carried over to StripVersioningData
// only when the version is read from the URL.
TEST(MigrateVersioning, StripPathMovesForURLLocation) {
  for (const std::string location : {"url", "header"}) {
    APIDefinition a;
    a.VersionDefinition.Location = location;
    a.VersionDefinition.StripPath = true;
    // NotVersioned stays false, which matters because an unversioned definition would have its
    // VersionDefinition reset instead.
    a.VersionData.Versions = {{"Default", Version("Default")}};
    ASSERT_FALSE(a.MigrateVersioning().second);
    EXPECT_FALSE(a.VersionDefinition.StripPath);
    EXPECT_EQ(a.VersionDefinition.StripVersioningData, location == "url");
  }
}

// A refused definition must come back exactly as it was, so the full JSON is compared before and
// after the call.
TEST(MigrateVersioning, RefusesWithoutChanging) {
  APIDefinition enabled = Petstore();
  enabled.VersionDefinition.Enabled = true;
  APIDefinition with_versions = Petstore();
  // Entries in the new Versions map count as versioning in use even though Enabled is false.
  with_versions.VersionDefinition.Versions = {{"v2", "other"}};
  APIDefinition two_unversioned = Petstore();
  // Two versions contradict the unversioned flag, and choosing one would lose the other, so this
  // is an error.
  two_unversioned.VersionData.NotVersioned = true;
  struct Case {
    APIDefinition def;
    std::string want;
  } cases[] = {
      {enabled, "not migratable - new versioning is already enabled"},
      {with_versions, "not migratable - new versioning is already enabled"},
      {two_unversioned,
       "not migratable - if not versioned, there should be just one version info in versions "
       "map"},
  };
  for (auto& c : cases) {
    const std::string before = JSON(c.def);
    auto [children, err] = c.def.MigrateVersioning();
    EXPECT_EQ(err.Message(), c.want);
    EXPECT_TRUE(children.empty());
    EXPECT_EQ(JSON(c.def), before);
  }
  APIDefinition a = enabled;
  // Callers can recognise this refusal by comparing with the sentinel error, without matching its
  // text.
  EXPECT_TRUE(base::Is(a.MigrateVersioning().second, ErrMigrationNewVersioningEnabled));
}

// Migrate does not roll back. When the versioning step refuses, the changes of the steps before it
// stay, so after an error the definition cannot be taken as unchanged.
TEST(Migrate, EarlierStepsStayWhenVersioningFails) {
  APIDefinition a;
  a.VersionDefinition.Enabled = true;
  a.UseGoPluginAuth = true;
  a.JWTScopeClaimName = "scope";
  auto [children, err] = a.Migrate();
  EXPECT_TRUE(base::Is(err, ErrMigrationNewVersioningEnabled));
  EXPECT_TRUE(children.empty());
  EXPECT_TRUE(a.CustomPluginAuthEnabled);
  EXPECT_FALSE(a.UseGoPluginAuth);
  // OpenID is off here, so the old top-level claim name goes to the JWT scopes; the next test
  // shows the OpenID case.
  EXPECT_EQ(a.Scopes.JWT.ScopeClaimName, "scope");
  EXPECT_TRUE(a.TagsDisabled);
  EXPECT_TRUE(a.IPAccessControlDisabled);
  EXPECT_TRUE(a.GlobalRateLimit.Disabled);
  // The per-version steps did not run.
  EXPECT_TRUE(a.VersionData.Versions.IsNil());
}

// Runs the steps together on one document, where they depend on each other: the flags and scopes
// are set on the parent, the split follows, and the per-version steps then work on the base and on
// the child.
TEST(Migrate, StoredOlderDefinition) {
  // A definition as an older gateway stored it: versions inside the
  // definition, endpoint actions and cached paths in the old places, the
  // JWT scope mapping at the top level and a response-body transform.
  const std::string doc = testing::BSONFromJSON(R"({
    "_id": {"$oid": "5f1e2d3c4b5a697887766554"},
    "name": "Orders",
    "api_id": "orders",
    "use_go_plugin_auth": true,
    "use_openid": true,
    "jwt_scope_claim_name": "scp",
    "jwt_scope_to_policy_mapping": {"read": "p1"},
    "auth_configs": {"authToken": {"auth_header_name": "Authorization"}, "oidc": {}, "hmac": {}},
    "tags": ["edge"],
    "enable_ip_whitelisting": true,
    "allowed_ips": ["10.0.0.1"],
    "global_rate_limit": {"rate": 10, "per": 60},
    "cache_options": {"enable_cache": true, "cache_timeout": 0, "cache_response_codes": [200]},
    "config_data": {"k": "v"},
    "response_processors": [{"name": "header_injector"}, {"name": "response_body_transform"}],
    "proxy": {"listen_path": "/orders/", "target_url": "http://orders/"},
    "definition": {"location": "url", "strip_path": true},
    "version_data": {
      "not_versioned": false,
      "default_version": "v1",
      "versions": {
        "v1": {"name": "v1", "use_extended_paths": true,
               "global_headers": {"X-Api": "orders"},
               "extended_paths": {
                 "ignored": [{"path": "/health", "method": "", "method_actions": {
                   "GET": {"action": "reply", "code": 200, "data": "ok", "headers": {"A": "b"}},
                   "POST": {"action": "no_action"}}}],
                 "cache": ["/items", "/users"],
                 "advance_cache_config": [{"method": "GET", "path": "/old", "timeout": 5}]}},
        "v2": {"name": "v2", "override_target": "http://orders-v2/"}
      }
    }
  })");
  APIDefinition a;
  ASSERT_FALSE(encoding::bson::Unmarshal(doc, &a));
  auto [children, err] = a.Migrate();
  ASSERT_FALSE(err) << err.Message();

  EXPECT_TRUE(a.CustomPluginAuthEnabled);
  EXPECT_FALSE(a.UseGoPluginAuth);
  // Only the kinds in use keep their configs, each named after its key.
  EXPECT_THAT(Keys(a.AuthConfigs), ElementsAre("oidc"));
  // The stored config had no name; it takes the key it is stored under.
  EXPECT_EQ(a.AuthConfigs["oidc"].Name, "oidc");
  // With use_openid on, the old JWT scope fields move to the OIDC scopes, and the old fields are
  // emptied as checked below.
  EXPECT_EQ(a.Scopes.OIDC.ScopeClaimName, "scp");
  EXPECT_EQ(JSON(a.Scopes.OIDC.ScopeToPolicy), R"({"read":"p1"})");
  EXPECT_EQ(a.JWTScopeClaimName, "");
  EXPECT_TRUE(a.JWTScopeToPolicyMapping.IsNil());
  EXPECT_TRUE(a.CustomMiddlewareBundleDisabled);
  // config_data has an entry, so it stays enabled, whereas the bundle and the certificate settings
  // are absent from the document and are switched off.
  EXPECT_FALSE(a.ConfigDataDisabled);
  EXPECT_TRUE(a.UpstreamCertificatesDisabled);
  EXPECT_TRUE(a.CertificatePinningDisabled);
  EXPECT_FALSE(a.TagsDisabled);
  EXPECT_TRUE(a.CustomMiddleware.AuthCheck.Disabled);
  EXPECT_TRUE(a.CustomMiddleware.IdExtractor.Disabled);
  EXPECT_TRUE(a.DomainDisabled);
  // The response_body_transform processor is removed and the other one is kept.
  ASSERT_EQ(a.ResponseProcessors.size(), 1u);
  EXPECT_EQ(a.ResponseProcessors[0].Name, "header_injector");
  EXPECT_FALSE(a.GlobalRateLimit.Disabled);
  EXPECT_FALSE(a.IPAccessControlDisabled);
  // The location is "url" and strip_path was true, so the value moves to the new field.
  EXPECT_TRUE(a.VersionDefinition.StripVersioningData);
  EXPECT_FALSE(a.VersionDefinition.StripPath);

  // v1 was the default version, so it became the base and is now found under the empty key.
  const VersionInfo& v1 = a.VersionData.Versions[""];
  EXPECT_EQ(v1.Name, "v1");
  // A feature with values stays on and one without is flagged as disabled: v1 has global headers
  // but no global response headers.
  EXPECT_FALSE(v1.GlobalHeadersDisabled);
  EXPECT_TRUE(v1.GlobalResponseHeadersDisabled);
  const ExtendedPathsSet& ep = v1.ExtendedPaths;
  // The single /health entry listed two methods and becomes one endpoint for each, in method
  // order, with no method actions left on it.
  ASSERT_EQ(ep.Ignored.size(), 2u);
  EXPECT_EQ(ep.Ignored[0].Method, "GET");
  EXPECT_EQ(ep.Ignored[1].Method, "POST");
  EXPECT_TRUE(ep.Ignored[0].MethodActions.IsNil());
  // Only the GET action was "reply"; the "no_action" of POST yields an endpoint but no mock.
  ASSERT_EQ(ep.MockResponse.size(), 1u);
  EXPECT_EQ(JSON(ep.MockResponse[0]),
            R"({"disabled":false,"path":"/health","method":"GET","ignore_case":false,"code":200,)"
            R"("body":"ok","headers":{"A":"b"}})");
  EXPECT_TRUE(ep.Cached.IsNil());
  // Two cached paths times GET, HEAD and OPTIONS make six entries, which go in front of the one
  // that was already there.
  ASSERT_EQ(ep.AdvanceCacheConfig.size(), 7u);
  std::vector<std::string> cache;
  for (const auto& c : ep.AdvanceCacheConfig) {
    cache.push_back(c.Method + " " + c.Path + " " + std::to_string(c.Timeout));
  }
  // The stored cache_timeout of 0 is replaced by 60 for the new entries, while the existing entry
  // keeps its own 5.
  EXPECT_THAT(cache,
              ElementsAre("GET /items 60", "HEAD /items 60", "OPTIONS /items 60", "GET /users 60",
                          "HEAD /users 60", "OPTIONS /users 60", "GET /old 5"));
  EXPECT_FALSE(ep.AdvanceCacheConfig[0].Disabled);
  // The response codes are taken from the definition's global cache options.
  EXPECT_EQ(JSON(ep.AdvanceCacheConfig[0].CacheOnlyResponseCodes), "[200]");

  ASSERT_EQ(children.size(), 1u);
  const APIDefinition& c = children[0];
  EXPECT_EQ(c.Name, "Orders-v2");
  EXPECT_EQ(c.Proxy.ListenPath, "/orders-v2/");
  EXPECT_EQ(c.Proxy.TargetURL, "http://orders-v2/");
  EXPECT_EQ(c.VersionDefinition.BaseID, "orders");
  // The per-version steps ran on the child too.
  const VersionInfo& v2 = c.VersionData.Versions.find("")->second;
  EXPECT_TRUE(v2.GlobalHeadersDisabled);
  EXPECT_TRUE(v2.GlobalResponseHeadersDisabled);
}

// Each method action becomes an endpoint of its own, and any action but "no_action" also adds a
// mock response with the action's code and the endpoint's path and case setting.
TEST(MigrateEndpointMeta, ActionsBecomeEndpointsAndMocks) {
  EndPointMeta e;
  e.Path = "/p";
  e.IgnoreCase = true;
  e.MethodActions = {{"POST", EndpointMethodMeta{EndpointMethodAction("no_action"), 0, "", {}}},
                     {"GET", EndpointMethodMeta{EndpointMethodAction("reply"), 201, "hi", {}}},
                     {"PUT", EndpointMethodMeta{EndpointMethodAction("other"), 202, "", {}}}};
  EndPointMeta plain;
  plain.Path = "/plain";
  plain.Method = "GET";
  APIDefinition a;
  VersionInfo& v = a.VersionData.Versions[""];
  // The plain endpoint has no method actions and does not appear in the rebuilt list.
  v.ExtendedPaths.WhiteList = {plain, e};
  a.MigrateEndpointMeta();
  const ExtendedPathsSet& ep = a.VersionData.Versions[""].ExtendedPaths;
  std::vector<std::string> endpoints;
  for (const auto& x : ep.WhiteList) endpoints.push_back(x.Method + " " + x.Path);
  // The actions were inserted with POST first, but the results follow the order of the method
  // names.
  EXPECT_THAT(endpoints, ElementsAre("GET /p", "POST /p", "PUT /p"));
  std::vector<std::string> mocks;
  for (const auto& m : ep.MockResponse) {
    mocks.push_back(m.Method + " " + std::to_string(m.Code) + (m.Disabled ? " off" : " on") +
                    (m.IgnoreCase ? " ic" : ""));
  }
  // An action other than "reply" gives a disabled mock.
  EXPECT_THAT(mocks, ElementsAre("GET 201 on ic", "PUT 202 off ic"));
}

// Mocks are unique by path and method, and the first one wins. The existing PUT mock beats all
// three generated ones. For GET the ignored list wins over the black and white lists, although it
// is filled last here. That leaves two mocks out of seven candidates.
TEST(MigrateEndpointMeta, EarlierMocksWin) {
  // The data marks which list a GET mock came from; the PUT action is there to collide with the
  // existing mock.
  auto endpoint = [](bool disabled, std::string data) {
    EndPointMeta e;
    e.Disabled = disabled;
    e.Path = "/p";
    e.MethodActions = {
        {"GET", EndpointMethodMeta{EndpointMethodAction("reply"), 200, std::move(data), {}}},
        {"PUT", EndpointMethodMeta{EndpointMethodAction("reply"), 200, "", {}}}};
    return e;
  };
  APIDefinition a;
  VersionInfo& v = a.VersionData.Versions[""];
  MockResponseMeta existing;
  existing.Path = "/p";
  existing.Method = "PUT";
  existing.Body = "existing";
  v.ExtendedPaths.MockResponse = {existing};
  v.ExtendedPaths.WhiteList = {endpoint(false, "white")};
  v.ExtendedPaths.BlackList = {endpoint(false, "black")};
  v.ExtendedPaths.Ignored = {endpoint(true, "ignored")};
  a.MigrateEndpointMeta();
  const auto& mocks = a.VersionData.Versions[""].ExtendedPaths.MockResponse;
  ASSERT_EQ(mocks.size(), 2u);
  EXPECT_EQ(mocks[0].Body, "existing");
  EXPECT_EQ(mocks[1].Body, "ignored");
  EXPECT_TRUE(mocks[1].Disabled);  // its endpoint was disabled
}

// Cached paths are converted only for a version that uses extended paths.
TEST(MigrateCachePlugin, OnlyWithExtendedPaths) {
  APIDefinition a;
  a.CacheOptions.EnableCache = false;
  a.CacheOptions.CacheTimeout = 120;
  VersionInfo& v = a.VersionData.Versions[""];
  v.UseExtendedPaths = true;
  v.ExtendedPaths.Cached = {"/a"};
  a.MigrateCachePlugin();
  const auto& cfg = a.VersionData.Versions[""].ExtendedPaths.AdvanceCacheConfig;
  ASSERT_EQ(cfg.size(), 3u);
  // With caching off globally the entries are still created, but disabled, so the configured paths
  // are not lost.
  EXPECT_TRUE(cfg[2].Disabled);
  EXPECT_EQ(cfg[2].Method, "OPTIONS");
  // A timeout that is not zero is used as it stands; the fallback to 60 applies to 0.
  EXPECT_EQ(cfg[2].Timeout, 120);
  EXPECT_EQ(cfg[2].CacheKeyRegex, "");

  APIDefinition off;
  off.VersionData.Versions = {{"", Version("")}};
  // UseExtendedPaths is left false, so the old list must stay where it is and no new one may
  // appear.
  off.VersionData.Versions[""].ExtendedPaths.Cached = {"/a"};
  off.MigrateCachePlugin();
  EXPECT_EQ(off.VersionData.Versions[""].ExtendedPaths.Cached.size(), 1u);
  EXPECT_TRUE(off.VersionData.Versions[""].ExtendedPaths.AdvanceCacheConfig.IsNil());

  APIDefinition none;
  none.MigrateCachePlugin();
  // A definition without versions gains an empty one under "", so running this step alone can
  // change the version map.
  EXPECT_THAT(Keys(none.VersionData.Versions), ElementsAre(""));
}

// A config survives only if its authentication kind is switched on. With nothing on, authToken is
// kept as the default, and keyless access removes them all.
TEST(MigrateAuthentication, RemovesConfigsOfKindsNotInUse) {
  struct Case {
    const char* name;
    void (*set)(APIDefinition&);
    // Written in key order, since it is compared with the keys as the map yields them.
    std::vector<std::string> kept;
  } cases[] = {
      {"nothing on: the key is the default", [](APIDefinition&) {}, {"authToken"}},
      {"keyless", [](APIDefinition& a) { a.UseKeylessAccess = true; }, {}},
      {"standard and jwt",
       [](APIDefinition& a) {
         a.UseStandardAuth = true;
         a.EnableJWT = true;
       },
       {"authToken", "jwt"}},
      {"hmac", [](APIDefinition& a) { a.EnableSignatureChecking = true; }, {"hmac"}},
      {"basic", [](APIDefinition& a) { a.UseBasicAuth = true; }, {"basic"}},
      {"coprocess", [](APIDefinition& a) { a.CustomPluginAuthEnabled = true; }, {"coprocess"}},
      {"go plugin",
       [](APIDefinition& a) {
         a.CustomPluginAuthEnabled = true;
         // With this driver custom authentication does not use the coprocess config, so that is
         // removed even though the plugin flag is on.
         a.CustomMiddleware.Driver = MiddlewareDriver("goplugin");
       },
       {}},
      {"oauth", [](APIDefinition& a) { a.UseOauth2 = true; }, {"oauth"}},
      {"external", [](APIDefinition& a) { a.ExternalOAuth.Enabled = true; }, {"externalOAuth"}},
      {"oidc", [](APIDefinition& a) { a.UseOpenID = true; }, {"oidc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    APIDefinition a;
    for (const char* k :
         {"authToken", "jwt", "hmac", "basic", "coprocess", "oauth", "externalOAuth", "oidc"}) {
      // A wrong name in every config proves that the survivors are renamed after their keys.
      a.AuthConfigs[k].Name = "stale";
    }
    c.set(a);
    a.MigrateAuthentication();
    EXPECT_EQ(Keys(a.AuthConfigs), c.kept);
    for (const auto& [k, cfg] : a.AuthConfigs) EXPECT_EQ(cfg.Name, k);
  }
}

// The flags are derived from what is configured: an empty feature is marked as disabled and a
// configured one, such as the rate limit of 10 per 60, is left on.
TEST(SetDisabledFlags, SwitchesOffOptionalFeatures) {
  APIDefinition a;
  a.GlobalRateLimit.Rate = 10;
  a.GlobalRateLimit.Per = 60;
  a.CustomMiddleware.Pre = {MiddlewareDefinition{}};
  a.CustomMiddleware.Response = {MiddlewareDefinition{}};
  EventHandlerTriggerConfig with_meta;
  with_meta.HandlerMeta = {{"target_path", Dynamic::Of(std::string("http://hook"))}};
  EventHandlerTriggerConfig without_meta;
  a.EventHandlers.Events = {{"QuotaExceeded", {with_meta, without_meta}}};
  VersionInfo timed = Version("timed");
  timed.GlobalEnforceTimeout = ReadableDuration(5000000000);
  VersionInfo untimed = Version("untimed");
  untimed.ExtendedPaths.Virtual = {VirtualMeta{}};
  untimed.ExtendedPaths.GoPlugin = {GoPluginMeta{}};
  a.VersionData.Versions = {{"timed", timed}, {"untimed", untimed}};

  a.SetDisabledFlags();
  EXPECT_FALSE(a.GlobalRateLimit.Disabled);
  EXPECT_TRUE(a.CustomMiddleware.AuthCheck.Disabled);
  EXPECT_TRUE(a.CustomMiddleware.IdExtractor.Disabled);
  // Middleware entries are judged one by one; these are blank, so each is switched off although
  // its list is not empty.
  EXPECT_TRUE(a.CustomMiddleware.Pre[0].Disabled);
  EXPECT_TRUE(a.CustomMiddleware.Response[0].Disabled);
  EXPECT_TRUE(a.TagsDisabled && a.UpstreamCertificatesDisabled && a.CertificatePinningDisabled &&
              a.DomainDisabled && a.CustomMiddlewareBundleDisabled && a.ConfigDataDisabled &&
              a.DoNotTrack && a.ErrorOverridesDisabled);
  EXPECT_TRUE(a.Proxy.ServiceDiscovery.CacheDisabled);
  EXPECT_TRUE(a.UptimeTests.Config.ServiceDiscovery.CacheDisabled);
  const auto& triggers = a.EventHandlers.Events.find("QuotaExceeded")->second;
  // For event handlers the flag is written into the metadata map itself.
  EXPECT_EQ(JSON(triggers[0].HandlerMeta), R"({"disabled":true,"target_path":"http://hook"})");
  // Nil metadata stays nil; no map is created just to hold the flag.
  EXPECT_TRUE(triggers[1].HandlerMeta.IsNil());
  // The flag follows the timeout's value in each version, so only the version without one is
  // marked.
  EXPECT_FALSE(a.VersionData.Versions["timed"].GlobalEnforceTimeoutDisabled);
  EXPECT_TRUE(a.VersionData.Versions["untimed"].GlobalEnforceTimeoutDisabled);
  EXPECT_TRUE(a.VersionData.Versions["untimed"].ExtendedPaths.Virtual[0].Disabled);
  EXPECT_TRUE(a.VersionData.Versions["untimed"].ExtendedPaths.GoPlugin[0].Disabled);

  APIDefinition invalid;
  // A rate needs a period as well: Rate is 10 but Per is 0, so this limit counts as disabled.
  invalid.GlobalRateLimit.Rate = 10;
  invalid.SetDisabledFlags();
  EXPECT_TRUE(invalid.GlobalRateLimit.Disabled);
}

}  // namespace
}  // namespace norq::gateway::apidef
