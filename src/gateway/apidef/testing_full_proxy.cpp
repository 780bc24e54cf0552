/*
 * Builds sample values for proxying, uptime checks, middleware, events, caching, limits, CORS,
 * response processors and analytics. Text wraps strings for the loosely typed option maps, and
 * FullServiceDiscovery and FullMiddlewareDefinition derive several fields from one argument so
 * that repeated records stay distinguishable. The other builders combine these helpers with
 * literals. Lists often pair a full record with a nearly default one, and a few members carry a
 * marker text that must not appear in encoded output.
 */
#include "gateway/apidef/testing_full_proxy.h"

namespace norq::gateway::apidef::testing {

// Taking std::string matters: a bare literal is a char pointer, which converts to bool more
// readily than to std::string, so passing literals straight to an overloaded Of risks storing true
// instead of text.
reflect::Dynamic Text(std::string s) { return reflect::Dynamic::Of(std::move(s)); }

ServiceDiscoveryConfiguration FullServiceDiscovery(const std::string& prefix) {
  ServiceDiscoveryConfiguration sd;
  sd.UseDiscoveryService = true;
  sd.QueryEndpoint = "http://" + prefix + ".consul/v1/catalog";
  sd.UseNestedQuery = true;
  sd.ParentDataPath = prefix + ".node";
  sd.DataPath = prefix + ".Address";
  sd.PortDataPath = prefix + ".Port";
  sd.TargetPath = "/" + prefix;
  sd.UseTargetList = true;
  sd.CacheDisabled = true;
  // Negative, so the sign has to survive encoding.
  sd.CacheTimeout = -60;
  sd.EndpointReturnsList = true;
  return sd;
}

ProxyConfig FullProxyConfig() {
  ProxyConfig p;
  p.PreserveHostHeader = true;
  p.ListenPath = "/pets/<v1>/";
  p.TargetURL = "http://upstream.internal:8080/a?b=1&c=2";
  p.DisableStripSlash = true;
  p.StripListenPath = true;
  p.EnableLoadBalancing = true;
  // The second target ends in U+2028, which Go's encoder escapes even though JSON allows it raw.
  p.Targets = {"http://a:1", "http://b:2\u2028"};
  // Created before Set is called through it; the host it receives is a marker that must stay out
  // of the output.
  p.StructuredTargetList = reflect::Ptr<HostList>::Make();
  p.StructuredTargetList->Set({"never-written"});
  p.CheckHostAgainstUptimeTests = true;
  p.ServiceDiscovery = FullServiceDiscovery("sd");
  p.Transport.SSLInsecureSkipVerify = true;
  p.Transport.SSLCipherSuites = {"TLS_AES_128_GCM_SHA256", "TLS_CHACHA20_POLY1305_SHA256"};
  p.Transport.SSLMinVersion = 771;
  // 65535, the top of the unsigned 16-bit range; a signed 16-bit type could not hold it.
  p.Transport.SSLMaxVersion = UINT16_MAX;
  p.Transport.SSLForceCommonNameCheck = true;
  p.Transport.ProxyURL = "http://proxy:3128";
  return p;
}

UptimeTests FullUptimeTests() {
  UptimeTests u;
  u.Disabled = true;
  HostCheckObject check;
  check.CheckURL = "http://upstream/health";
  check.Protocol = "tcp";
  check.Timeout = 5 * base::kSecond;
  check.EnableProxyProtocol = true;
  // The commands are added in conversation order, send before expect.
  check.AddCommand("send", "PING");
  check.AddCommand("expect", "+PONG");
  check.Method = "POST";
  // Listed out of key order: Go writes map keys sorted, so X-A comes before X-B in its output.
  check.Headers = {{"X-B", "2"}, {"X-A", "1 & <2>"}};
  check.Body = R"({"ping":true})";
  // A default check follows the full one, so zero values inside a list are covered too.
  u.CheckList = {check, HostCheckObject{}};
  u.Config.ExpireUptimeAnalyticsAfter = 3600;
  u.Config.ServiceDiscovery = FullServiceDiscovery("up");
  u.Config.RecheckWait = -3;
  return u;
}

// For "pre1" this yields the path /plugins/pre1.so and a code string naming function pre1. The <,
// > and && in the code also exercise escaping.
MiddlewareDefinition FullMiddlewareDefinition(const std::string& name) {
  MiddlewareDefinition m;
  m.Disabled = true;
  m.Name = name;
  m.Path = "/plugins/" + name + ".so";
  m.Code = "function " + name + "() { return a < b && c > d; }";
  m.RequireSession = true;
  m.RawBodyOnly = true;
  m.RuntimeHandlerName = "never-written";
  return m;
}

MiddlewareSection FullMiddlewareSection() {
  MiddlewareSection s;
  // Only Name is set, so Pre holds one full and one almost default definition.
  MiddlewareDefinition pre2;
  pre2.Name = "pre2";
  s.Pre = {FullMiddlewareDefinition("pre1"), pre2};
  s.Post = {FullMiddlewareDefinition("post")};
  // Explicitly empty, unlike the filled Pre, Post and Response lists.
  s.PostKeyAuth = reflect::Slice<MiddlewareDefinition>::Empty();
  s.AuthCheck = FullMiddlewareDefinition("auth");
  s.TrafficLogs = FullMiddlewareDefinition("logs");
  s.Response = {FullMiddlewareDefinition("resp")};
  s.Driver = "goplugin";
  s.IdExtractor.Disabled = true;
  s.IdExtractor.ExtractFrom = "header";
  s.IdExtractor.ExtractWith = "regex";
  // The index is a double because Go holds JSON numbers in untyped values as float64; 1.0 is
  // printed as 1.
  s.IdExtractor.ExtractorConfig = {{"header_name", Text("Authorization")},
                                   {"regex_expression", Text("[0-9a-f]+")},
                                   {"regex_match_index", reflect::Dynamic::Of(1.0)}};
  s.IdExtractor.Extractor = Text("never-written");
  return s;
}

EventHandlerMetaConfig FullEventHandlerMetaConfig() {
  using reflect::Dynamic;
  EventHandlerTriggerConfig hook;
  hook.Handler = "eh_web_hook_handler";
  hook.HandlerMeta = {
      {"disabled", Dynamic::Of(false)},
      {"event_timeout", Dynamic::Of(10.0)},
      {"header_map", Dynamic::Of(Dynamic::Object{{"X-Key", Text("v")}})},
      {"method", Text("POST")},
      {"target_path", Text("https://hooks.example/<q>?a=1&b=2")},
  };
  // HandlerMeta is left at its default here, while the other two handlers fill it.
  EventHandlerTriggerConfig log;
  log.Handler = "eh_log_handler";
  EventHandlerTriggerConfig js;
  js.Handler = "eh_dynamic_handler";
  js.HandlerMeta = {{"name", Text("onUp")}, {"path", Text("hooks.js")}};
  EventHandlerMetaConfig e;
  // The lists hold two, one and zero handlers, and the keys are not in sorted order.
  e.Events = {{"QuotaExceeded", {hook, log}},
              {"RateLimitSmoothingUp", {js}},
              {"KeyExpired", reflect::Slice<EventHandlerTriggerConfig>::Empty()}};
  return e;
}

CacheOptions FullCacheOptions() {
  CacheOptions c;
  c.CacheTimeout = 120;
  c.EnableCache = true;
  c.CacheAllSafeRequests = true;
  c.CacheOnlyResponseCodes = {200, 301, -1};
  c.EnableUpstreamCacheControl = true;
  c.CacheControlTTLHeader = "X-Cache-TTL";
  c.CacheByHeaders = {"Accept", "Accept-Language"};
  return c;
}

GlobalRateLimit FullGlobalRateLimit() {
  GlobalRateLimit g;
  g.Disabled = true;
  // Go's encoder switches to exponent form at 1e21, giving 1e+21, while 0.000001 on the next line
  // is the smallest magnitude still written in plain decimals. The pair tests both edges.
  g.Rate = 1e21;
  g.Per = 0.000001;
  return g;
}

CORSConfig FullCORSConfig() {
  CORSConfig c;
  c.Enable = true;
  c.AllowedOrigins = {"https://*.example.com", "http://localhost:3000"};
  c.AllowedMethods = {"GET", "POST"};
  c.AllowedHeaders = reflect::Slice<std::string>::Empty();
  c.ExposedHeaders = {"X-Rate-Limit"};
  c.AllowCredentials = true;
  c.MaxAge = 86400;
  c.OptionsPassthrough = true;
  c.Debug = true;
  return c;
}

// Options takes three shapes across the list: an object with nested values, a plain text and an
// unset Dynamic. The order of the returned list is part of the expected value.
reflect::Slice<ResponseProcessor> FullResponseProcessors() {
  using reflect::Dynamic;
  ResponseProcessor injector;
  injector.Name = "header_injector";
  injector.Options = Dynamic::Of(Dynamic::Object{
      {"add_headers", Dynamic::Of(Dynamic::Object{{"X-Id", Text("1")}})},
      {"remove",
       Dynamic::Of(Dynamic::List{Text("Server"), Dynamic(), Dynamic::Of(2.5), Dynamic::Of(true)})},
  });
  ResponseProcessor transform;
  transform.Name = "response_body_transform";
  transform.Options = Text("plain text");
  ResponseProcessor none;
  none.Name = "none";
  return {injector, transform, none};
}

AnalyticsPluginConfig FullAnalyticsPluginConfig() {
  AnalyticsPluginConfig a;
  a.Enabled = true;
  a.PluginPath = "/plugins/analytics.so";
  a.FuncName = "MaskAnalytics";
  return a;
}

}  // namespace norq::gateway::apidef::testing
