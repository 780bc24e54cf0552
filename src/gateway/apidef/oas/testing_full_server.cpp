/*
 * Builds the server, event handler, error override and info values from literals. FullServer calls
 * FullEventHandlers for its own list, so a change to the handlers also changes the server value;
 * the other two functions stand alone. The handlers cover several kinds of event, and the error
 * overrides cover both filled and default entries.
 */
#include "gateway/apidef/oas/testing_full_server.h"

#include "gateway/apidef/oas/authentication_schemes.h"
#include "persistent/model/object_id.h"

namespace norq::gateway::apidef::oas::testing {

namespace {

constexpr int64_t kSecond = 1000000000;

// Copies the strings in the order given. It starts from Empty(), so a call with no items returns
// that value and not a default-constructed slice.
reflect::Slice<std::string> List(std::initializer_list<const char*> items) {
  reflect::Slice<std::string> out = reflect::Slice<std::string>::Empty();
  for (const char* s : items) out.push_back(s);
  return out;
}

}  // namespace

EventHandlers FullEventHandlers() {
  EventHandlers list;
  EventHandler hook;
  hook.Enabled = true;
  hook.Trigger = "QuotaExceeded";
  hook.Kind = "webhook";
  hook.ID = "hook-1";
  // The brackets and ampersand exercise the escaping of JSON strings, as do the "<down>" body and
  // the "Pets <&>" name further down.
  hook.Name = "hook <a&b>";
  hook.Webhook.URL = "https://hooks.example/q";
  hook.Webhook.Method = "POST";
  hook.Webhook.CoolDownPeriod = ReadableDuration(90 * kSecond);
  hook.Webhook.BodyTemplate = "templates/q.json";
  // The headers are passed with X-B before X-A, so any sorting on the way to the output becomes
  // visible.
  hook.Webhook.Headers = NewHeaders({{"X-B", "2"}, {"X-A", "1"}});
  list.push_back(hook);

  // Enabled, ID and Name stay at their defaults and the header list is empty, which makes this the
  // sparse counterpart of the webhook above.
  EventHandler quiet;
  quiet.Trigger = "RatelimitExceeded";
  quiet.Kind = "webhook";
  quiet.Webhook.URL = "https://hooks.example/r";
  quiet.Webhook.Method = "GET";
  quiet.Webhook.Headers = NewHeaders({});
  list.push_back(quiet);

  EventHandler js;
  js.Enabled = true;
  js.Trigger = "BreakerTripped";
  js.Kind = "custom";
  js.ID = "js-1";
  js.Name = "onTrip";
  js.JSVMEvent = {"onTrip", "handlers/trip.js"};
  list.push_back(js);

  EventHandler log;
  log.Enabled = true;
  log.Trigger = "AuthFailure";
  log.Kind = "log";
  log.Name = "auth";
  log.LogEvent.LogPrefix = "auth";
  list.push_back(log);

  // The kind matches none of those used above, yet a log prefix is filled in. The output then
  // shows how a payload is treated when the kind does not call for it.
  EventHandler other;
  other.Enabled = true;
  other.Trigger = "KeyExpired";
  other.Kind = "other";
  other.Name = "n";
  other.LogEvent.LogPrefix = "dropped";
  list.push_back(other);
  return list;
}

Server FullServer() {
  Server s;
  s.ListenPath = {"/pets/", true};
  // Allocated first and then filled through the pointer. This is a small block with a single
  // scheme, not the value FullAuthentication builds.
  auto auth = reflect::Ptr<Authentication>::Make();
  auth->Enabled = true;
  auth->SecuritySchemes = {{"key", reflect::Dynamic::Of(reflect::Ptr<Token>::Make(Token{
                                       reflect::Ptr<bool>::Make(true), {}, false, nullptr}))}};
  s.Authentication = auth;
  s.ClientCertificates = reflect::Ptr<ClientCertificates>::Make({true, List({"cert-1", "cert-2"})});
  s.GatewayTags = reflect::Ptr<GatewayTags>::Make({true, List({"edge", "eu"})});
  s.CustomDomain = reflect::Ptr<Domain>::Make({true, "pets.example", List({"c1"})});
  s.DetailedActivityLogs = reflect::Ptr<DetailedActivityLogs>::Make({true});
  s.DetailedTracing = reflect::Ptr<DetailedTracing>::Make({true});
  s.EventHandlers = FullEventHandlers();
  s.IPAccessControl =
      reflect::Ptr<IPAccessControl>::Make({true, List({"10.0.0.0/8"}), List({"1.2.3.4"})});
  s.BatchProcessing = reflect::Ptr<BatchProcessing>::Make({true});
  s.Protocol = "h2c";
  s.Port = 8443;
  return s;
}

ErrorOverrides FullErrorOverrides() {
  ErrorOverrides e;
  e.Enabled = true;
  ErrorOverride down;
  down.Response.StatusCode = 503;
  down.Response.Body = R"({"error":"<down>"})";
  // One key is a pattern for a class of codes and the other, "429", an exact code. This first
  // override sets no Match, while the next one does.
  e.Value["5xx"] = {down};
  ErrorOverride slow;
  slow.Match = reflect::Ptr<ErrorMatcher>::Make({{"RLT"}, "rate.*", "code", "x"});
  slow.Response.StatusCode = 429;
  slow.Response.Message = "slow down";
  slow.Response.Template = "t";
  slow.Response.Headers = {{"Retry-After", "1"}};
  // Two overrides under one key, the second entirely default, so the list covers a filled entry
  // followed by an empty one.
  e.Value["429"] = {slow, ErrorOverride()};
  return e;
}

Info FullInfo() {
  Info i;
  i.ID = "api-1";
  // The hex text must be 24 digits long, two for each of the 12 bytes of an object ID.
  i.DBID = persistent::model::ObjectIDHex("0123456789abcdef01234567");
  i.OrgID = "org-1";
  i.Name = "Pets <&>";
  i.Expiration = "2030-01-02 15:04";
  i.State = {true, true};
  Versioning v;
  v.Enabled = true;
  v.Name = "v1";
  v.Default = "v1";
  v.Location = "url-param";
  v.Key = "ver";
  // The version "v1" points back to "api-1", the ID set above, and is also the default; "v2"
  // points to another ID.
  v.Versions = {{"v1", "api-1"}, {"v2", "api-2"}};
  v.StripVersioningData = true;
  v.UrlVersioningPattern = "^v[0-9]+$";
  v.FallbackToDefault = true;
  i.Versioning = reflect::Ptr<Versioning>::Make(v);
  return i;
}

}  // namespace norq::gateway::apidef::oas::testing
