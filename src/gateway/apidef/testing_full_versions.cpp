/*
 * Builds sample version data, from single regex maps up to a VersionData holding one fully
 * described version. FullVersionData calls FullVersionInfo, which calls FullExtendedPathsSet,
 * which in turn uses FullStringRegexMap and FullAnyMap; FullVersionDefinition stands apart from
 * that chain. Inside the path set some records are copied from an earlier one and then adjusted,
 * so there the order of statements matters. FullAnyMap also serves as generic metadata for other
 * fixtures.
 */
#include "gateway/apidef/testing_full_versions.h"

namespace norq::gateway::apidef::testing {

// Covers a bool, an object, a number and text. The strings are made std::string explicitly so that
// Of does not receive a char pointer, and nested is moved from, so it must not be used afterwards.
Map<std::string, Dynamic> FullAnyMap() {
  Dynamic::Object nested{{"inner", Dynamic::Of(std::string("x"))}};
  return Map<std::string, Dynamic>{{"flag", Dynamic::Of(true)},
                                   {"nested", Dynamic::Of(std::move(nested))},
                                   {"num", Dynamic::Of(1.5)},
                                   {"text", Dynamic::Of(std::string("a<b>&c"))}};
}

StringRegexMap FullStringRegexMap(std::string pattern) {
  StringRegexMap m;
  m.MatchPattern = std::move(pattern);
  m.Reverse = true;
  return m;
}

ExtendedPathsSet FullExtendedPathsSet() {
  ExtendedPathsSet s;
  EndPointMeta ep;
  ep.Disabled = true;
  ep.Path = "/ignored/{id}";
  ep.Method = "GET";
  ep.IgnoreCase = true;
  // One method has a filled reply and the other a zero code, empty body and no headers, so both
  // extremes are encoded.
  ep.MethodActions = {
      {"GET",
       EndpointMethodMeta{
           EndpointMethodAction("reply"), 200, "{\"ok\":true}", {{"X-Reply", "yes"}}}},
      {"POST", EndpointMethodMeta{EndpointMethodAction("no_action"), 0, "", {}}}};
  s.Ignored = {ep};
  // Starts as a copy of ep and keeps its method, Disabled and IgnoreCase; only the path changes
  // and the method actions are cleared. Later edits to ep above this line therefore affect it too.
  EndPointMeta white = ep;
  white.Path = "/white";
  white.MethodActions = {};
  s.WhiteList = {white};
  // Copied from ep, not from white, so the method actions are still there; Disabled is turned off
  // for contrast.
  EndPointMeta black = ep;
  black.Path = "/black";
  black.Disabled = false;
  s.BlackList = {black};
  s.MockResponse = {MockResponseMeta{
      true, "/mock", "PUT", true, 201, "created <ok>", {{"Content-Type", "text/plain"}}}};
  s.Cached = {"/cache/a", "/cache/b"};
  s.AdvanceCacheConfig = {CacheMeta{true, "GET", "/advanced", "^id=.*$", {200, 204}, 30}};
  TemplateMeta tm;
  tm.Disabled = true;
  tm.TemplateData =
      TemplateData{RequestInputType("json"), SourceMode("blob"), true, "<b>{{.x}}</b> & more"};
  tm.Path = "/transform";
  tm.Method = "POST";
  s.Transform = {tm};
  // Copied once tm is complete, so it inherits the template text and input type. Only the path and
  // the mode, "file" instead of "blob", differ.
  TemplateMeta tr = tm;
  tr.Path = "/transform-response";
  tr.TemplateData.Mode = SourceMode("file");
  s.TransformResponse = {tr};
  s.TransformJQ = {TransformJQMeta{".body | {a: .x}", "/jq", "POST"}};
  s.TransformJQResponse = {TransformJQMeta{".", "/jq-response", "GET"}};
  // The leading and trailing flags are true and false here and reversed in the response entry
  // below, so swapping the two flags would be visible.
  s.TransformHeader = {
      HeaderInjectionMeta{true, {"X-Remove"}, {{"X-Add", "1"}}, "/headers", "GET", false}};
  s.TransformResponseHeader = {
      HeaderInjectionMeta{false, {"Server"}, {{"X-Res", "2"}}, "/res-headers", "GET", true}};
  // As nanoseconds the duration is 1.5 seconds; it is deliberately unlike the plain 30 beside it,
  // so the two cannot be mistaken for each other.
  s.HardTimeouts = {HardTimeoutMeta{true, "/slow", "GET", 30, ReadableDuration(1500000000)}};
  s.CircuitBreaker = {CircuitBreakerMeta{true, "/cb", "GET", 0.5, 20, 60, true}};
  URLRewriteMeta rw;
  rw.Disabled = true;
  rw.Path = "/rewrite";
  rw.Method = "GET";
  rw.MatchPattern = "^/rewrite/(.*)$";
  rw.RewriteTo = "/new/$1";
  RoutingTrigger trig;
  trig.On = RoutingTriggerOnType("any");
  // Each matcher group gets its own key and pattern, so a group encoded under the wrong name is
  // detected. PayloadMatches further down takes a single regex map without keys.
  trig.Options.HeaderMatches = {{"X-H", FullStringRegexMap("^h$")}};
  trig.Options.QueryValMatches = {{"q", FullStringRegexMap("^q$")}};
  trig.Options.PathPartMatches = {{"p", FullStringRegexMap("^p$")}};
  trig.Options.SessionMetaMatches = {{"s", FullStringRegexMap("^s$")}};
  trig.Options.RequestContextMatches = {{"c", FullStringRegexMap("^c$")}};
  trig.Options.PayloadMatches = FullStringRegexMap("body");
  trig.RewriteTo = "/triggered";
  rw.Triggers = {trig};
  s.URLRewrite = {rw};
  s.Virtual = {VirtualMeta{true, "handle", SourceMode("blob"), "ZnVuY3Rpb24=", "/virtual", "GET",
                           true, true}};
  // 1048576 is 1024 * 1024.
  s.SizeLimit = {RequestSizeMeta{true, "/upload", "POST", 1048576}};
  s.MethodTransforms = {MethodTransformMeta{true, "/method", "GET", "POST"}};
  s.TrackEndpoints = {TrackEndpointMeta{true, "/track", "GET"}};
  // Same record type as TrackEndpoints, with the flag reversed and another path to tell the lists
  // apart.
  s.DoNotTrackEndpoints = {TrackEndpointMeta{false, "/no-track", "GET"}};
  ValidatePathMeta vp;
  vp.Disabled = true;
  vp.Path = "/validate";
  vp.Method = "POST";
  vp.Schema = {{"type", Dynamic::Of(std::string("object"))}};
  vp.SchemaB64 = "eyJ0eXBlIjoib2JqZWN0In0=";
  vp.ErrorResponseCode = 422;
  s.ValidateJSON = {vp};
  s.ValidateRequest = {ValidateRequestMeta{true, "/validate-request", "POST", 400}};
  s.Internal = {InternalMeta{true, "/internal", "GET"}};
  s.GoPlugin = {GoPluginMeta{true, "/plugin", "GET", "/plugins/p.so", "Handle"}};
  // The last member reuses FullAnyMap, so a change there also alters this entry.
  s.PersistGraphQL = {PersistGraphQLMeta{"/graphql", "POST", "query Q { a }", FullAnyMap()}};
  s.RateLimit = {RateLimitMeta{true, "/limited", "GET", 10, 60}};
  return s;
}

VersionInfo FullVersionInfo() {
  VersionInfo v;
  v.Name = "v1";
  v.Expires = "2030-01-02 15:04";
  // The plain path lists are filled as well as the extended paths below, although UseExtendedPaths
  // is true, so both forms get encoded.
  v.Paths.Ignored = {"/i"};
  v.Paths.WhiteList = {"/w"};
  v.Paths.BlackList = {"/b"};
  v.UseExtendedPaths = true;
  v.ExtendedPaths = FullExtendedPathsSet();
  v.GlobalHeaders = {{"X-Global", "g"}};
  v.GlobalHeadersRemove = {"X-Drop"};
  v.GlobalHeadersDisabled = true;
  v.GlobalResponseHeaders = {{"X-Global-Res", "r"}};
  v.GlobalResponseHeadersRemove = {"X-Drop-Res"};
  v.GlobalResponseHeadersDisabled = true;
  v.IgnoreEndpointCase = true;
  v.GlobalSizeLimit = 2048;
  v.GlobalSizeLimitDisabled = true;
  // 90 seconds when counted in nanoseconds, or 1m30s as a Go duration.
  v.GlobalEnforceTimeout = ReadableDuration(90000000000);
  v.GlobalEnforceTimeoutDisabled = true;
  v.OverrideTarget = "http://override.example:8080/";
  return v;
}

VersionDefinition FullVersionDefinition() {
  VersionDefinition d;
  d.Enabled = true;
  d.Name = "v1";
  d.Default = "self";
  d.Location = "url";
  d.Key = "x-api-version";
  d.StripPath = true;
  d.StripVersioningData = true;
  // The pattern itself is ^v\d+$, which accepts v1 or v12 but not v1.2; JSON doubles the backslash
  // again.
  d.UrlVersioningPattern = "^v\\d+$";
  d.FallbackToDefault = true;
  d.Versions = {{"v1", "base-api"}, {"v2", "child-api"}};
  // Equals the API id listed for "v1" above; keep them in step.
  d.BaseID = "base-api";
  return d;
}

VersionData FullVersionData() {
  VersionData d;
  d.NotVersioned = true;
  d.DefaultVersion = "v1";
  // The key matches both DefaultVersion and the Name set by FullVersionInfo, so renaming the
  // version means changing all three.
  d.Versions = {{"v1", FullVersionInfo()}};
  return d;
}

}  // namespace norq::gateway::apidef::testing
