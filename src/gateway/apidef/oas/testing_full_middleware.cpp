/*
 * Builds a Global and an Operation by hand, filling local records and wrapping them with make
 * before storing them in the optional members. Between them the literals cover enabled and
 * disabled blocks, empty and filled lists, and text that JSON encoders may escape. The two
 * functions are independent of each other and keep no state between calls.
 */
#include "gateway/apidef/oas/testing_full_middleware.h"

#include <cstdint>
#include <utility>

namespace norq::gateway::apidef::oas::testing {

namespace {

constexpr int64_t kMs = 1000000;
// 1000 * 1000000 is 1000000000 units to the second, so 3600 * kS below is 3600000000000 and needs
// the 64-bit type.
constexpr int64_t kS = 1000 * kMs;

// Deduces the record type from its argument, so call sites need not name it twice. The argument is
// taken by value and moved into the new Ptr, which leaves a caller's local record usable
// afterwards.
template <class T>
reflect::Ptr<T> make(T v) {
  return reflect::Ptr<T>::Make(std::move(v));
}

}  // namespace

Global FullGlobal() {
  // Plugin a sets every flag and carries <, > and &, which Go's encoding/json escapes by default.
  // Plugin b is its opposite, with all flags false and an empty string.
  const CustomPlugin a{true, "pre", "/p/pre.so", "x<y&z", true, true};
  const CustomPlugin b{false, "b", "/p/b.so", "", false, false};
  Global g;
  PluginConfig pc;
  pc.Driver = "goplugin";
  pc.Bundle = make(PluginBundle{true, "bundle.zip"});
  PluginConfigData data;
  data.Enabled = true;
  // One value of each kind: a fraction, a string, and a list that ends in a Dynamic with no value.
  data.Value = {{"n", reflect::Dynamic::Of(1.5)},
                {"s", reflect::Dynamic::Of(std::string("v"))},
                {"l", reflect::Dynamic::Of(reflect::Slice<reflect::Dynamic>{
                          reflect::Dynamic::Of(true), reflect::Dynamic()})}};
  pc.Data = make(data);
  g.PluginConfig = make(pc);
  CORS cors;
  cors.Enabled = true;
  cors.MaxAge = 24;
  cors.AllowCredentials = true;
  cors.ExposedHeaders = {"X-E"};
  cors.AllowedHeaders = {"X-A"};
  cors.OptionsPassthrough = true;
  cors.Debug = true;
  cors.AllowedOrigins = {"https://a.example"};
  cors.AllowedMethods = {"GET", "POST"};
  g.CORS = make(cors);
  // The four plugin lists differ in content or order: a b, then b, then a, then b a. A list stored
  // under the wrong member, or reordered, therefore changes the output.
  g.PrePlugins = {a, b};
  g.PostAuthenticationPlugins = {b};
  g.PostPlugins = {a};
  g.ResponsePlugins = {b, a};
  g.Cache = make(Cache{true, 30, true, {200, 404}, {"Accept"}, true, "X-TTL"});
  TransformHeaders request;
  request.Enabled = true;
  request.Remove = {"X-R"};
  request.Add = {{"X-A", "1"}};
  g.TransformRequestHeaders = make(request);
  // Enabled and Remove are not assigned here, in contrast to the request block above, which sets
  // all three members.
  TransformHeaders response;
  response.Add = {{"X-B", "2"}, {"X-C", "3"}};
  g.TransformResponseHeaders = make(response);
  g.ContextVariables = make(ContextVariables{true});
  TrafficLogs logs;
  logs.Enabled = true;
  logs.TagHeaders = {"X-Team"};
  logs.CustomRetentionPeriod = ReadableDuration(3600 * kS);
  logs.Plugins = {CustomPlugin{true, "mask", "/p/analytics.so", "", false, false}};
  g.TrafficLogs = make(logs);
  g.RequestSizeLimit = make(GlobalRequestSizeLimit{true, 1048576});
  g.IgnoreCase = make(IgnoreCase{true});
  g.SkipRateLimit = true;
  g.SkipQuota = true;
  g.SkipQuotaReset = true;
  return g;
}

Operation FullOperation() {
  Operation o;
  // The three Allowance blocks differ on purpose of coverage: both flags true, all defaults, and
  // only the first true. Block is thus present although nothing in it is set.
  o.Allow = make(Allowance{true, true});
  o.Block = make(Allowance{});
  o.IgnoreAuthentication = make(Allowance{true, false});
  o.Internal = make(Internal{true});
  o.TransformRequestMethod = make(TransformRequestMethod{true, "POST"});
  o.TransformRequestBody = make(TransformBody{true, "json", "", "e3t9fQ=="});
  o.TransformResponseBody = make(TransformBody{false, "xml", "/t/resp.tmpl", ""});
  TransformHeaders th;
  th.Enabled = true;
  th.Remove = {"X-Drop"};
  th.Add = {{"X-Add", "v"}};
  o.TransformRequestHeaders = make(th);
  // Enabled with both lists empty, which is a different case from the filled request headers
  // above.
  o.TransformResponseHeaders = make(TransformHeaders{true, {}, {}});
  URLRewrite rw;
  rw.Enabled = true;
  rw.Pattern = "^/old/(.*)";
  rw.RewriteTo = "/new/$1";
  URLRewriteTrigger trigger;
  trigger.Condition = "any";
  trigger.RewriteTo = "/alt";
  trigger.Rules = {make(URLRewriteRule{"query", "q", ".*", false}),
                   make(URLRewriteRule{"header", "A", "x", true}),
                   make(URLRewriteRule{"requestBody", "", "b", false})};
  rw.Triggers = {make(trigger)};
  o.URLRewrite = make(rw);
  o.Cache = make(CachePlugin{true, "id=[0-9]+", {200}, 60});
  // The whole number is 2 while the duration is 1500 * 1000000, or 1.5 seconds, so the output
  // tells which of the two a field was written from.
  o.EnforceTimeout = make(EnforceTimeout{true, 2, ReadableDuration(1500 * kMs)});
  o.ValidateRequest = make(ValidateRequest{true, 422});
  MockResponse mock;
  mock.Enabled = true;
  mock.Code = 200;
  mock.Body = R"({"ok":true})";
  mock.Headers = {{"Content-Type", "application/json"}};
  mock.FromOASExamples = make(FromOASExamples{true, 200, "application/json", "first"});
  o.MockResponse = make(mock);
  o.VirtualEndpoint = make(VirtualEndpoint{true, "", "respond", "/v/respond.js", "", true, true});
  // The two entries fill different members, the first its third and the second its second, so both
  // the set and the empty form of each appear.
  o.PostPlugins = {EndpointPostPlugin{true, "", "after", "/p/after.so"},
                   EndpointPostPlugin{false, "second", "", "/p/second.so"}};
  o.CircuitBreaker = make(CircuitBreaker{true, 0.5, 10, 30, true});
  // Both members have the type TrackEndpoint and both are set at once. This is for coverage of the
  // two keys, not a model of a sensible operation.
  o.TrackEndpoint = make(TrackEndpoint{true});
  o.DoNotTrackEndpoint = make(TrackEndpoint{true});
  o.RequestSizeLimit = make(RequestSizeLimit{true, 2048});
  o.RateLimit = make(RateLimitEndpoint{true, 5, ReadableDuration(kS)});
  o.ScopeCheck = make(OAuth2ScopeCheck{true, {}, "", ""});
  // A pointer to false, not a null pointer: the flag is present and off, which an encoder can tell
  // apart from a flag that was never set.
  o.Exchange = make(OAuth2Exchange{reflect::Ptr<bool>::Make(false), "", {}});
  return o;
}

}  // namespace norq::gateway::apidef::oas::testing
