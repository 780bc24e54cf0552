// The migrations of definitions written by older gateways: old settings
// move to their current places, unused optional features get their
// "disabled" switches, and a definition holding several versions is split
// into one definition per version.

#include "gateway/apidef/migrate.h"

#include <algorithm>
#include <string>
#include <utility>

#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/is_zero.h"
#include "gateway/apidef/uuid.h"

namespace norq::gateway::apidef {

// Returned when VersionDefinition is enabled or already holds versions, so a definition that was
// split once is not split again.
const base::Error ErrMigrationNewVersioningEnabled =
    base::New("not migratable - new versioning is already enabled");

namespace {

// Stands in for a CacheTimeout that is zero or negative.
constexpr int64_t kDefaultCacheTimeout = 60;
// One cache entry is made per method, in this order, for each old cached path.
constexpr std::string_view kCacheMethods[] = {"GET", "HEAD", "OPTIONS"};

// Go's url.QueryEscape.
std::string QueryEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned: as a signed char, a value from 0x80 up would be negative and c >> 4
  // would index before kHex.
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // The high half of the byte comes first: '/' is 0x2F and becomes %2F, so "a/b c" turns into
      // "a%2Fb+c".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

// Token authentication is also the fallback: with every switch off, keyless access included, the
// result is true.
bool isAuthTokenEnabled(const APIDefinition& a) {
  return a.UseStandardAuth ||
         !(a.UseKeylessAccess || a.EnableJWT || a.EnableSignatureChecking || a.UseBasicAuth ||
           a.CustomPluginAuthEnabled || a.UseOauth2 || a.ExternalOAuth.Enabled || a.UseOpenID);
}

void deleteAuthConfigsNotUsed(APIDefinition& a) {
  // All conditions are worked out from the switches, not from AuthConfigs, so erasing one entry
  // cannot affect another. Kinds not listed here stay in the map. The coprocess entry also goes
  // when the driver is the Go plug-in one, even with custom plug-in authentication on.
  const std::pair<std::string_view, bool> unused[] = {
      {kAuthTokenType, !isAuthTokenEnabled(a)},
      {kJWTType, !a.EnableJWT},
      {kHMACType, !a.EnableSignatureChecking},
      {kBasicType, !a.UseBasicAuth},
      {kCoprocessType, !a.CustomPluginAuthEnabled || a.CustomMiddleware.Driver == kGoPluginDriver},
      {kOAuthType, !a.UseOauth2},
      {kExternalOAuthType, !a.ExternalOAuth.Enabled},
      {kOIDCType, !a.UseOpenID},
  };
  for (const auto& [kind, remove] : unused) {
    if (remove) a.AuthConfigs.erase(kind);
  }
}

// Folds two old switches into one and clears them. It only ever turns CustomPluginAuthEnabled on,
// so a value already set survives.
void migrateCustomPluginAuth(APIDefinition& a) {
  if (a.UseGoPluginAuth || a.EnableCoProcessAuth) {
    a.CustomPluginAuthEnabled = true;
    a.UseGoPluginAuth = false;
    a.EnableCoProcessAuth = false;
  }
}

void migrateScopeToPolicy(APIDefinition& a) {
  // The claim is copied before the old members are emptied; UseOpenID then decides whether it goes
  // to the OIDC or the JWT scopes.
  ScopeClaim claim{a.JWTScopeClaimName, a.JWTScopeToPolicyMapping};
  a.JWTScopeClaimName.clear();
  a.JWTScopeToPolicyMapping.SetNil();
  (a.UseOpenID ? a.Scopes.OIDC : a.Scopes.JWT) = std::move(claim);
}

void migrateResponseProcessors(APIDefinition& a) {
  // Returns early so that a nil list stays nil.
  if (a.ResponseProcessors.IsNil()) return;
  std::erase_if(a.ResponseProcessors.Items(),
                [](const ResponseProcessor& p) { return p.Name == kResponseBodyTransform; });
}

// A list counts as in use only if its switch is on and it has entries: EnableIpWhiteListing with
// no AllowedIPs gives a disabled access control. The flag is written both ways, so an earlier
// value is replaced.
void migrateIPAccessControl(APIDefinition& a) {
  bool in_use = (a.EnableIpBlacklisting && !a.BlacklistedIPs.empty()) ||
                (a.EnableIpWhiteListing && !a.AllowedIPs.empty());
  a.IPAccessControlDisabled = !in_use;
}

void disableGlobalRateLimitIfInvalid(GlobalRateLimit& g) {
  // Both numbers must be positive: Rate 100 with Per 0 is switched off. A valid limit is left
  // alone, including one that was already disabled.
  if (g.Per <= 0 || g.Rate <= 0) g.Disabled = true;
}

// The endpoint-action migration of one list: every method action becomes
// an endpoint of its own and, unless it does nothing, a mock response.
void migrateEndpointActions(Slice<EndPointMeta>& list, Slice<MockResponseMeta>& mocks) {
  Slice<EndPointMeta> endpoints;
  Slice<MockResponseMeta> new_mocks;
  auto by_method = [](const auto& x, const auto& y) { return x.Method < y.Method; };
  // Entries keep their order in the list. One without method actions adds nothing to endpoints, so
  // it is absent from the rebuilt list.
  for (const EndPointMeta& e : list) {
    std::vector<EndPointMeta> own;
    std::vector<MockResponseMeta> own_mocks;
    for (const auto& [method, action] : e.MethodActions) {
      EndPointMeta copy = e;
      copy.Method = method;
      // The copy now stands for a single method, so the map of all actions must not travel along.
      copy.MethodActions.SetNil();
      own.push_back(std::move(copy));
      // Comes after the push above, so a method with no action keeps its endpoint and only goes
      // without a mock.
      if (action.Action == kNoAction) continue;
      MockResponseMeta mock;
      // The mock is active only for an enabled entry whose action is a reply; for other actions it
      // is still recorded, but disabled.
      mock.Disabled = e.Disabled || action.Action != kReply;
      mock.Path = e.Path;
      mock.Method = method;
      mock.IgnoreCase = e.IgnoreCase;
      mock.Code = action.Code;
      mock.Body = action.Data;
      mock.Headers = action.Headers;
      own_mocks.push_back(std::move(mock));
    }
    // Sorts by method within one entry only, so the result does not depend on how MethodActions
    // iterates.
    std::stable_sort(own.begin(), own.end(), by_method);
    std::stable_sort(own_mocks.begin(), own_mocks.end(), by_method);
    for (auto& x : own) endpoints.push_back(std::move(x));
    for (auto& x : own_mocks) new_mocks.push_back(std::move(x));
  }
  list = std::move(endpoints);
  for (MockResponseMeta& m : new_mocks) {
    // An existing mock for the same path and method wins. Mocks added earlier in this loop are
    // searched too, so of two new ones with the same pair the first is kept.
    bool taken = std::any_of(mocks.begin(), mocks.end(), [&](const MockResponseMeta& x) {
      return x.Path == m.Path && x.Method == m.Method;
    });
    if (!taken) mocks.push_back(std::move(m));
  }
}

void migrateGlobalHeaders(APIDefinition& a) {
  // The empty name is the key under which MigrateVersioning leaves the single remaining version.
  VersionInfo& v = a.VersionData.Versions[""];
  if (v.GlobalHeaders.empty() && v.GlobalHeadersRemove.empty()) v.GlobalHeadersDisabled = true;
}

void migrateGlobalResponseHeaders(APIDefinition& a) {
  VersionInfo& v = a.VersionData.Versions[""];
  if (v.GlobalResponseHeaders.empty() && v.GlobalResponseHeadersRemove.empty()) {
    v.GlobalResponseHeadersDisabled = true;
  }
}

// Run on the parent and each child after the split, since every step here works on the version
// under the empty name.
void migratePerVersion(APIDefinition& a) {
  a.MigrateEndpointMeta();
  a.MigrateCachePlugin();
  migrateGlobalHeaders(a);
  migrateGlobalResponseHeaders(a);
}

// The listen path of the child definition serving the version escaped.
std::string ChildListenPath(std::string_view parent, const std::string& escaped) {
  // Drops one trailing slash: "/api/" and "v2" give "/api-v2/", while "/" or an empty parent gives
  // "/v2/".
  if (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return "/" + escaped + "/";
  return std::string(parent) + "-" + escaped + "/";
}

}  // namespace

// Names are filled in after the unused entries are gone, each config taking its own map key as
// Name.
void APIDefinition::MigrateAuthentication() {
  deleteAuthConfigsNotUsed(*this);
  for (auto& [kind, config] : AuthConfigs) config.Name = kind;
}

// Migrates this definition in place, so that it becomes the base version, and returns the other
// versions as definitions of their own. The settings shared by all versions are handled first,
// then the split, then the steps that work on a single version.
std::pair<Slice<APIDefinition>, base::Error> APIDefinition::Migrate() {
  // Must precede MigrateAuthentication, which reads CustomPluginAuthEnabled: with only the old
  // switch set, the coprocess config would be erased as unused.
  migrateCustomPluginAuth(*this);
  MigrateAuthentication();
  if (!CustomMiddlewareBundleDisabled && CustomMiddlewareBundle.empty()) {
    CustomMiddlewareBundleDisabled = true;
  }
  if (IsEmpty(ConfigData)) ConfigDataDisabled = true;
  if (!UpstreamCertificatesDisabled && UpstreamCertificates.empty()) {
    UpstreamCertificatesDisabled = true;
  }
  if (!CertificatePinningDisabled && PinnedPublicKeys.empty()) CertificatePinningDisabled = true;
  if (!TagsDisabled && Tags.empty()) TagsDisabled = true;
  // The whole record is tested, so any member that was filled in, such as a path without a name,
  // keeps the plug-in enabled.
  if (IsEmpty(CustomMiddleware.AuthCheck)) CustomMiddleware.AuthCheck.Disabled = true;
  if (IsEmpty(CustomMiddleware.IdExtractor)) CustomMiddleware.IdExtractor.Disabled = true;
  if (!DomainDisabled && Domain.empty()) DomainDisabled = true;
  migrateScopeToPolicy(*this);
  migrateResponseProcessors(*this);
  disableGlobalRateLimitIfInvalid(GlobalRateLimit);
  migrateIPAccessControl(*this);

  // Children are copied from this definition, so they carry the results of the steps above and
  // need only migratePerVersion.
  auto [children, err] = MigrateVersioning();
  // On an error the steps above stay applied to this definition; only the returned list is empty.
  if (err) return {Slice<APIDefinition>(), err};
  migratePerVersion(*this);
  for (APIDefinition& child : children) migratePerVersion(child);
  return {std::move(children), base::Error()};
}

// Picks one version as the base, which stays in this definition, and turns each other one into a
// child with its own APIID. The base then maps version names to those ids in
// VersionDefinition.Versions. Both refusals come before anything is changed here.
std::pair<Slice<APIDefinition>, base::Error> APIDefinition::MigrateVersioning() {
  if (VersionDefinition.Enabled || !VersionDefinition.Versions.empty()) {
    return {Slice<APIDefinition>(), ErrMigrationNewVersioningEnabled};
  }
  // A definition marked as not versioned may hold one version at most, as nothing would say which
  // of several applies.
  if (VersionData.NotVersioned && VersionData.Versions.size() > 1) {
    return {Slice<APIDefinition>(), base::New(std::string(kErrNotVersionedManyVersions))};
  }

  VersionDefinition.Enabled = !VersionData.NotVersioned;
  if (VersionDefinition.Enabled) VersionDefinition.Default = kSelf;

  std::string base_name = VersionData.DefaultVersion;
  // The base is the default version if it exists, else the one named kDefaultVersionName, else the
  // first by name. With versions "v1" and "v2", a DefaultVersion of "v3" and no
  // kDefaultVersionName entry, "v1" becomes the base and Default is cleared. With no versions at
  // all, the base is an empty VersionInfo.
  if (!VersionData.Versions.contains(base_name)) {
    VersionDefinition.Default.clear();
    base_name = kDefaultVersionName;
    if (!VersionData.Versions.contains(base_name) && !VersionData.Versions.empty()) {
      base_name = VersionData.Versions.begin()->first;  // the first in byte order
    }
  }
  VersionInfo base;
  if (auto it = VersionData.Versions.find(base_name); it != VersionData.Versions.end()) {
    base = std::move(it->second);
    // The base leaves the map so that the loop below meets only the versions that become children.
    VersionData.Versions.Items().erase(it);
  }
  VersionName = base_name;

  Slice<APIDefinition> children;
  if (VersionDefinition.Enabled) {
    VersionDefinition.Name = base_name;
    for (auto& [name, info] : VersionData.Versions) {
      // A full copy of the parent; what must differ, such as the ids, listen path and version
      // data, is replaced below.
      APIDefinition child = *this;
      child.APIID = NewHex();
      child.Id = persistent::model::ObjectID();
      std::string escaped = QueryEscape(name);
      child.Name = Name + "-" + escaped;
      child.Internal = true;
      child.Proxy.ListenPath = ChildListenPath(Proxy.ListenPath, escaped);
      child.VersionDefinition = apidef::VersionDefinition();
      child.VersionDefinition.BaseID = APIID;
      child.VersionName = name;
      child.Expiration = info.Expires;
      // Expiry and target now live on the child itself, so they are cleared before info is stored
      // as its version.
      info.Expires.clear();
      if (!info.OverrideTarget.empty()) {
        child.Proxy.TargetURL = info.OverrideTarget;
        info.OverrideTarget.clear();
      }
      child.VersionData = apidef::VersionData();
      child.VersionData.NotVersioned = true;
      child.VersionData.Versions = {{"", info}};
      // Has to read child.APIID before the next line moves the child away.
      VersionDefinition.Versions[name] = child.APIID;
      children.push_back(std::move(child));
    }
    // The map iterates in byte order of the names, so the children come out
    // sorted by VersionName.
  }

  // Must run before StripPath is reset below, or the old setting would be lost.
  if (VersionDefinition.Location == kURLLocation) {
    VersionDefinition.StripVersioningData = VersionDefinition.StripPath;
  }
  VersionDefinition.StripPath = false;

  // An unversioned definition keeps its own Expiration; the version's date is cleared in both
  // cases.
  if (VersionDefinition.Enabled) Expiration = base.Expires;
  base.Expires.clear();
  // Done after the loop on purpose: a child without an override copies the parent's original
  // target, not the base version's override.
  if (!base.OverrideTarget.empty()) {
    Proxy.TargetURL = base.OverrideTarget;
    base.OverrideTarget.clear();
  }

  // True for the base as well, since it now holds one version; the versioning itself is kept in
  // VersionDefinition.
  VersionData.NotVersioned = true;
  VersionData.DefaultVersion.clear();
  VersionData.Versions = {{"", std::move(base)}};

  // Without versioning, the members set above, such as StripVersioningData, are reset to their
  // defaults.
  if (!VersionDefinition.Enabled && children.empty()) {
    VersionDefinition = apidef::VersionDefinition();
  }
  return {std::move(children), base::Error()};
}

// The three lists share one MockResponse list, so their order matters: for the same path and
// method, a mock from Ignored wins over one from BlackList, and that over one from WhiteList.
void APIDefinition::MigrateEndpointMeta() {
  VersionInfo& v = VersionData.Versions[""];
  migrateEndpointActions(v.ExtendedPaths.Ignored, v.ExtendedPaths.MockResponse);
  migrateEndpointActions(v.ExtendedPaths.BlackList, v.ExtendedPaths.MockResponse);
  migrateEndpointActions(v.ExtendedPaths.WhiteList, v.ExtendedPaths.MockResponse);
}

void APIDefinition::MigrateCachePlugin() {
  VersionInfo& v = VersionData.Versions[""];
  // Also makes a second run harmless, because Cached is set to nil at the end.
  if (!v.UseExtendedPaths || v.ExtendedPaths.Cached.empty()) return;
  Slice<CacheMeta> configs;
  for (const std::string& path : v.ExtendedPaths.Cached) {
    // One path such as "/a" becomes three entries, for GET, HEAD and OPTIONS, all with the same
    // codes and timeout.
    for (std::string_view method : kCacheMethods) {
      CacheMeta c;
      c.Disabled = !CacheOptions.EnableCache;
      c.Method = method;
      c.Path = path;
      c.CacheOnlyResponseCodes = CacheOptions.CacheOnlyResponseCodes;
      c.Timeout = CacheOptions.CacheTimeout > 0 ? CacheOptions.CacheTimeout : kDefaultCacheTimeout;
      configs.push_back(std::move(c));
    }
  }
  // Entries that already existed go behind the generated ones.
  for (CacheMeta& c : v.ExtendedPaths.AdvanceCacheConfig) configs.push_back(std::move(c));
  v.ExtendedPaths.AdvanceCacheConfig = std::move(configs);
  v.ExtendedPaths.Cached.SetNil();
}

// Sets most switches without looking at the settings, whereas Migrate disables a feature only when
// it is unused. The exceptions are the global rate limit and the enforced timeouts, which are
// judged by their values.
void APIDefinition::SetDisabledFlags() {
  CustomMiddleware.AuthCheck.Disabled = true;
  TagsDisabled = true;
  UpstreamCertificatesDisabled = true;
  CertificatePinningDisabled = true;
  DomainDisabled = true;
  CustomMiddlewareBundleDisabled = true;
  CustomMiddleware.IdExtractor.Disabled = true;
  ConfigDataDisabled = true;
  Proxy.ServiceDiscovery.CacheDisabled = true;
  UptimeTests.Config.ServiceDiscovery.CacheDisabled = true;
  // The list holds pointers, so the loop below changes the definition's own chains and not copies.
  for (auto* list : {&CustomMiddleware.Pre, &CustomMiddleware.PostKeyAuth, &CustomMiddleware.Post,
                     &CustomMiddleware.Response}) {
    for (MiddlewareDefinition& m : *list) m.Disabled = true;
  }
  for (auto& [name, info] : VersionData.Versions) {
    for (VirtualMeta& m : info.ExtendedPaths.Virtual) m.Disabled = true;
    for (GoPluginMeta& m : info.ExtendedPaths.GoPlugin) m.Disabled = true;
  }
  disableGlobalRateLimitIfInvalid(GlobalRateLimit);
  DoNotTrack = true;
  for (auto& [event, triggers] : EventHandlers.Events) {
    for (EventHandlerTriggerConfig& t : triggers) {
      // A handler with nil settings is skipped and stays nil.
      if (!t.HandlerMeta.IsNil()) t.HandlerMeta["disabled"] = Dynamic::Of(true);
    }
  }
  ErrorOverridesDisabled = true;
  for (auto& [name, info] : VersionData.Versions) {
    // A version with a non-zero timeout keeps its flag as it was.
    if (info.GlobalEnforceTimeout.ns == 0) info.GlobalEnforceTimeoutDisabled = true;
  }
}

}  // namespace norq::gateway::apidef
