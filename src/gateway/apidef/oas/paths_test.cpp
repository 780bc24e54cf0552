/*
 * Checks the per-endpoint conversions in both directions, from single paths up to whole API
 * definitions. The first tests pin how a classic path becomes a template, parameters and an
 * identifier. Those after them fill a document from classic lists, extract the lists again and
 * compare the JSON, with EveryListFixture as the shared input. The remaining tests cover what a
 * plain round trip does not show: stored blocks that fail to decode, repeated entries for one
 * operation, request body schemas, and the way mock responses switch authentication off and on.
 * Several tests redirect the process-wide log output and reset it before they end.
 */
#include "gateway/apidef/oas/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/apidef/endpoints.h"
#include "gateway/apidef/testing_golden.h"
#include "gateway/log/log.h"
#include "openapi3/loader.h"
#include "openapi3/media_type.h"
#include "openapi3/request_body.h"
#include "openapi3/schema.h"

namespace norq::gateway::apidef::oas {
namespace {

using apidef::testing::JSON;

// A failed load is recorded as a test failure and gives an empty document, so the caller goes on
// without dereferencing a null pointer.
OAS LoadPathsDoc(std::string_view text) {
  openapi3::Loader loader;
  reflect::Ptr<openapi3::T> doc;
  EXPECT_FALSE(loader.LoadFromData(text, &doc));
  return doc ? OAS(std::move(*doc)) : OAS();
}

// A document with an empty gateway extension, as Fill of OAS leaves it
// before the per-endpoint lists run.
OAS ExtendedDoc() {
  OAS doc;
  doc.SetVorlExtension(reflect::Ptr<XVorlAPIGateway>::Make());
  return doc;
}

// "name:pattern" for each parameter of the path item.
std::string ParamList(const openapi3::PathItem& item) {
  // A brace template keeps no pattern, so its entry ends at the colon, as in "id:". The properties
  // shared by all generated parameters are checked on the way, which leaves only names and
  // patterns to compare.
  std::string out;
  for (const auto& ref : item.Parameters) {
    const openapi3::Parameter& p = *ref->Value;
    EXPECT_EQ(p.In, "path");
    EXPECT_TRUE(p.Required);
    EXPECT_EQ(JSON(*p.Schema->Value->Type), R"("string")");
    if (!out.empty()) out += ',';
    out += p.Name + ":" + p.Schema->Value->Pattern;
  }
  return out;
}

// Each case starts from an empty document and states the one path item it must produce. doc_path
// is the key expected in the document, while id is built from the classic spelling, so the two
// differ whenever a segment is a pattern.
TEST(GetOperationID, PathItemsParametersAndIdentifiers) {
  struct Case {
    const char* path;
    const char* method;
    const char* doc_path;
    const char* params;
    const char* id;
  };
  const Case cases[] = {
      {"/pets/{id}", "GET", "/pets/{id}", "id:", "pets/{id}GET"},
      {"/users/[0-9]+", "GET", "/users/{customRegex1}", "customRegex1:[0-9]+", "users/[0-9]+GET"},
      {"/users/[0-9]+/orders/{orderId:[a-z]+}", "POST", "/users/{customRegex1}/orders/{orderId}",
       "customRegex1:[0-9]+,orderId:", "users/[0-9]+/orders/{orderId:[a-z]+}POST"},
      {"/a//b", "GET", "/a/{customRegex1}/b", "customRegex1:", "a//bGET"},
      {"/x/[0-9]+/", "PUT", "/x/{customRegex1}/", "customRegex1:[0-9]+", "x/[0-9]+/PUT"},
      {"/f/*/{$x}/[a-z]", "GET", "/f/{customRegex1}/{customRegex2}/{customRegex3}",
       "customRegex1:*,customRegex2:,customRegex3:[a-z]", "f/*/{$x}/[a-z]GET"},
      {"/{id}/x/{id}", "GET", "/{id}/x/{id}", "id:,id:", "{id}/x/{id}GET"},
      {"/plain.v1/a-b_c", "DELETE", "/plain.v1/a-b_c", "", "plain.v1/a-b_cDELETE"},
      {"/", "GET", "/", "", "GET"},
      {"", "HEAD", "", "", "HEAD"},
      {"///", "GET", "///", "", "//GET"},
      {"a/b", "GET", "a/b", "", "a/bGET"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.method);
    OAS doc;
    doc.Paths = openapi3::NewPaths();
    EXPECT_EQ(doc.getOperationID(c.path, c.method), c.id);
    // One item only: the classic spelling must not be added beside the template.
    ASSERT_EQ(doc.Paths->Len(), 1u);
    auto item = doc.Paths->Value(c.doc_path);
    ASSERT_TRUE(item);
    EXPECT_EQ(ParamList(*item), c.params);
    auto op = item->GetOperation(c.method);
    ASSERT_TRUE(op);
    // A newly created operation starts with a default response; an operation that was already
    // there keeps its own, as the next test checks.
    EXPECT_EQ(JSON(*op->Responses), R"({"default":{"description":""}})");
    // A second call finds what the first made.
    EXPECT_EQ(doc.getOperationID(c.path, c.method), c.id);
    EXPECT_EQ(ParamList(*item), c.params);
  }
}

// A declared identifier is returned in place of the generated "pets/{petId}GET", and the integer
// parameter from the document is left alone.
TEST(GetOperationID, IdentifiersThatAlreadyExistOrClash) {
  OAS doc = LoadPathsDoc(
      R"({"openapi":"3.0.3","paths":{"/pets/{petId}":{"parameters":[{"name":"petId","in":"path","required":true,"schema":{"type":"integer"}}],)"
      R"("get":{"operationId":"showPet","responses":{"200":{"description":"ok"}}}}}})");
  EXPECT_EQ(doc.getOperationID("/pets/{petId}", "GET"), "showPet");
  auto item = doc.Paths->Value("/pets/{petId}");
  EXPECT_EQ(item->Parameters.size(), 1u);  // the declared parameter is not repeated
  EXPECT_EQ(JSON(*item->Get->Responses), R"({"200":{"description":"ok"}})");

  // Only the identifier drops the leading slash. The two spellings therefore share "a/bGET" while
  // the document holds them as separate path items.
  EXPECT_EQ(doc.getOperationID("/a/b", "GET"), "a/bGET");
  EXPECT_EQ(doc.getOperationID("a/b", "GET"), "a/bGET");
  EXPECT_TRUE(doc.Paths->Value("/a/b"));
  EXPECT_TRUE(doc.Paths->Value("a/b"));

  // A method the document cannot hold gives no operation and no entry.
  std::vector<std::string> lines;
  // The sink captures lines by reference, so it is removed before the vector goes out of scope.
  // Two lines are expected below, one for "get" and one for "FETCH".
  gateway::log::log().SetOutput([&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_EQ(doc.getOperationID("/x", "get"), "");
  OAS ext = ExtendedDoc();
  EXPECT_FALSE(ext.getVorlOperation("FETCH", "/x"));
  gateway::log::log().SetOutput(nullptr);
  EXPECT_FALSE(doc.Paths->Value("/x"));
  EXPECT_EQ(lines.size(), 2u);
  // The method is refused before the middleware would be allocated, so the extension stays empty.
  EXPECT_FALSE(ext.GetVorlMiddleware());
}

// A classic definition with an entry in every per-endpoint list, two of
// them for one operation under a pattern path.
apidef::ExtendedPathsSet EveryListFixture() {
  apidef::ExtendedPathsSet ep;
  // Takes the entry by value and returns the changed copy, which lets one helper serve every entry
  // type that has Path and Method members.
  auto meta = [](auto m, const char* path, const char* method) {
    m.Path = path;
    m.Method = method;
    return m;
  };
  apidef::EndPointMeta allowed = meta(apidef::EndPointMeta{}, "/pets", "GET");
  allowed.IgnoreCase = true;
  apidef::EndPointMeta disabled = meta(apidef::EndPointMeta{}, "/pets/[0-9]+", "GET");
  disabled.Disabled = true;
  ep.WhiteList = {allowed, disabled};
  ep.BlackList = {meta(apidef::EndPointMeta{}, "/admin", "DELETE")};
  ep.Ignored = {meta(apidef::EndPointMeta{}, "/health", "GET")};
  apidef::MethodTransformMeta mt = meta(apidef::MethodTransformMeta{}, "/pets", "POST");
  mt.ToMethod = "PUT";
  ep.MethodTransforms = {mt};
  apidef::TemplateMeta tm = meta(apidef::TemplateMeta{}, "/pets", "POST");
  tm.TemplateData.Input = "json";
  tm.TemplateData.Mode = "blob";
  tm.TemplateData.TemplateSource = "e30=";
  ep.Transform = {tm};
  // The same entry is reused with another mode, so the request template exercises the inline body
  // and the response template the file path.
  tm.TemplateData.Mode = "file";
  tm.TemplateData.TemplateSource = "/t.tmpl";
  ep.TransformResponse = {tm};
  apidef::HeaderInjectionMeta hi = meta(apidef::HeaderInjectionMeta{}, "/pets", "GET");
  hi.DeleteHeaders = {"X-Drop"};
  hi.AddHeaders = {{"X-Add", "1"}};
  ep.TransformHeader = {hi};
  ep.TransformResponseHeader = {hi};
  // Shares its path and method with the disabled allow entry above, so both must land in the same
  // operation's settings.
  apidef::URLRewriteMeta rw = meta(apidef::URLRewriteMeta{}, "/pets/[0-9]+", "GET");
  rw.MatchPattern = "/pets/(.*)";
  rw.RewriteTo = "/animals/$1";
  ep.URLRewrite = {rw};
  ep.Internal = {meta(apidef::InternalMeta{}, "/internal", "GET")};
  apidef::CacheMeta cache = meta(apidef::CacheMeta{}, "/pets", "GET");
  cache.CacheKeyRegex = "x";
  cache.Timeout = 30;
  ep.AdvanceCacheConfig = {cache};
  apidef::HardTimeoutMeta ht = meta(apidef::HardTimeoutMeta{}, "/pets", "GET");
  ht.TimeOut = 5;
  ep.HardTimeouts = {ht};
  apidef::VirtualMeta vm = meta(apidef::VirtualMeta{}, "/virtual", "POST");
  vm.ResponseFunctionName = "fn";
  vm.FunctionSourceType = "file";
  vm.FunctionSourceURI = "/v.js";
  ep.Virtual = {vm};
  apidef::GoPluginMeta gp = meta(apidef::GoPluginMeta{}, "/plugin", "GET");
  gp.PluginPath = "/p.so";
  gp.SymbolName = "Sym";
  ep.GoPlugin = {gp};
  apidef::CircuitBreakerMeta cb = meta(apidef::CircuitBreakerMeta{}, "/pets", "GET");
  cb.ThresholdPercent = 0.5;
  cb.Samples = 10;
  cb.ReturnToServiceAfter = 60;
  ep.CircuitBreaker = {cb};
  ep.TrackEndpoints = {meta(apidef::TrackEndpointMeta{}, "/pets", "GET")};
  ep.DoNotTrackEndpoints = {meta(apidef::TrackEndpointMeta{}, "/health", "GET")};
  apidef::RequestSizeMeta size = meta(apidef::RequestSizeMeta{}, "/pets", "POST");
  size.SizeLimit = 1024;
  ep.SizeLimit = {size};
  apidef::RateLimitMeta rl = meta(apidef::RateLimitMeta{}, "/pets", "GET");
  rl.Rate = 10;
  rl.Per = 60;
  ep.RateLimit = {rl};
  // Neither of these lists is filled into the document. Extraction carries TransformJQ over from
  // its target and drops Cached, which is why the round trip expects only Cached to be nil.
  ep.TransformJQ = {apidef::TransformJQMeta{".a", "/pets", "GET"}};
  ep.Cached = {"/pets"};
  return ep;
}

// Compares the whole document, so a change in identifiers, templates, parameters or any setting's
// JSON shows up here.
TEST(FillPathsAndOperations, EveryListMatchesTheGolden) {
  OAS doc = ExtendedDoc();
  doc.fillPathsAndOperations(EveryListFixture());
  EXPECT_EQ(JSON(doc), apidef::testing::ReadTestdata("paths_every_list.json"));
}

// Classic → document → classic gives every list back, in PathLess order
// of the paths; the lists no operation field holds come out absent.
TEST(ExtractPathsAndOperations, EveryListRoundTrip) {
  OAS doc = ExtendedDoc();
  const apidef::ExtendedPathsSet in = EveryListFixture();
  doc.fillPathsAndOperations(in);
  // Starts as a copy of the input because extraction takes TransformJQ from the target it is
  // given; the lists that come from operations are emptied and rebuilt.
  apidef::ExtendedPathsSet back = in;
  doc.extractPathsAndOperations(&back);
  apidef::ExtendedPathsSet want = in;
  // SetNil rather than an empty list: extraction starts from a fresh set, where Cached was never
  // assigned.
  want.Cached.SetNil();
  // Paths come back as the document holds them.
  want.WhiteList[1].Path = "/pets/{customRegex1}";
  want.URLRewrite[0].Path = "/pets/{customRegex1}";
  EXPECT_EQ(JSON(back), JSON(want));

  // Document → classic → document gives the same document.
  const std::string before = JSON(doc);
  // The returned path "/pets/{customRegex1}" parses as a brace template with the same name. It
  // finds the existing item, whose parameter is already held, and the operation keeps its
  // identifier "pets/[0-9]+GET", so nothing is added.
  doc.fillPathsAndOperations(back);
  EXPECT_EQ(JSON(doc), before);
}

// Through the whole definition: the main version's lists go into the
// document and come back into the main version, which keeps its session
// switches.
TEST(ExtractPathsAndOperations, ThroughTheDefinitionsMainVersion) {
  apidef::APIDefinition api;
  // The main version is stored under the empty name, and ep below refers to the entry inside this
  // map.
  api.VersionData.Versions = {{"", apidef::VersionInfo{}}};
  apidef::ExtendedPathsSet& ep = api.VersionData.Versions[""].ExtendedPaths;
  ep = EveryListFixture();
  // The document cannot store this switch, so after extraction its value can only come from the
  // target definition.
  ep.Transform[0].TemplateData.EnableSession = true;
  OAS doc;
  doc.Fill(api);
  ASSERT_TRUE(doc.GetVorlMiddleware());
  // The fixture names eight distinct method and path pairs: GET and POST on /pets, GET on
  // /pets/[0-9]+, /health, /internal and /plugin, DELETE on /admin, and POST on /virtual.
  EXPECT_EQ(doc.GetVorlMiddleware()->Operations.size(), 8u);

  // Copied from api so that a stored template with the same path and method exists when ExtractTo
  // looks for the switch to keep.
  apidef::APIDefinition back = api;
  doc.ExtractTo(&back);
  const apidef::ExtendedPathsSet& got = back.VersionData.Versions[""].ExtendedPaths;
  EXPECT_TRUE(back.VersionData.Versions[""].UseExtendedPaths);
  ASSERT_EQ(got.Transform.size(), 1u);
  EXPECT_TRUE(got.Transform[0].TemplateData.EnableSession);
  EXPECT_EQ(JSON(got.BlackList), JSON(ep.BlackList));
  EXPECT_TRUE(got.Cached.IsNil());

  // Without a stored entry to keep the switch from, templates see the
  // session.
  apidef::APIDefinition fresh;
  doc.ExtractTo(&fresh);
  EXPECT_TRUE(fresh.VersionData.Versions[""].ExtendedPaths.Transform[0].TemplateData.EnableSession);
  apidef::APIDefinition off = api;
  // A stored false must also survive; otherwise the value that new entries get, true, would
  // overwrite it.
  off.VersionData.Versions[""].ExtendedPaths.Transform[0].TemplateData.EnableSession = false;
  doc.ExtractTo(&off);
  EXPECT_FALSE(off.VersionData.Versions[""].ExtendedPaths.Transform[0].TemplateData.EnableSession);

  // Even a definition without endpoints leaves an empty Paths object, not a null one.
  OAS bare;
  bare.Fill(apidef::APIDefinition{});
  EXPECT_TRUE(bare.Paths);
  EXPECT_EQ(bare.Paths->Len(), 0u);
}

// The stored records are chosen to differ: "gone" matches no document operation and must vanish,
// "aidPost" holds a disabled allow that still yields an entry, and "aid" carries several settings
// at once.
TEST(ExtractPathsAndOperations, ResetsListsAndSkipsUnmatchedRecords) {
  OAS doc = LoadPathsDoc(
      R"({"openapi":"3.0.3","paths":{"/b":{"get":{"operationId":"b","responses":{}}},)"
      R"("/a/{id}":{"get":{"operationId":"aid","responses":{}},"post":{"operationId":"aidPost","responses":{}}}},)"
      R"("x-vorl-api-gateway":{"middleware":{"operations":{"gone":{"allow":{"enabled":true}},)"
      R"("b":{"allow":{"enabled":true},"transformRequestBody":{"enabled":true,"format":"json","body":"Yg=="}},)"
      R"("aidPost":{"allow":{"enabled":false}},"aid":{"allow":{"enabled":true},"block":{"enabled":true},)"
      R"("validateRequest":{"enabled":true},"mockResponse":{"enabled":true},"postPlugins":[]}}}}})");
  // The target begins full, so any list that extraction failed to reset would show its old entries
  // in the checks below.
  apidef::ExtendedPathsSet ep = EveryListFixture();
  // Matches the template of operation "b" by path and method, which is the condition for handing
  // its session switch on.
  apidef::TemplateMeta session;
  session.Path = "/b";
  session.Method = "GET";
  session.TemplateData.EnableSession = true;
  ep.Transform = {session};
  ep.ValidateJSON = {apidef::ValidatePathMeta{}};
  doc.extractPathsAndOperations(&ep);
  std::vector<std::string> allow;
  for (const auto& e : ep.WhiteList) allow.push_back(e.Method + " " + e.Path);
  // The allow list is in byte order of paths, not in path order.
  EXPECT_EQ(allow, (std::vector<std::string>{"GET /a/{id}", "POST /a/{id}", "GET /b"}));
  ASSERT_EQ(ep.BlackList.size(), 1u);
  ASSERT_EQ(ep.GoPlugin.size(), 1u);  // an empty plugin list still gives one entry
  EXPECT_EQ(
      JSON(ep.GoPlugin[0]),
      R"({"disabled":false,"path":"/a/{id}","method":"GET","plugin_path":"","func_name":""})");
  ASSERT_EQ(ep.Transform.size(), 1u);
  EXPECT_TRUE(ep.Transform[0].TemplateData.EnableSession);  // kept from the entry it replaces
  // The old ValidateJSON entry is gone, and "aid" adds nothing to ValidateRequest or MockResponse
  // although it has both settings: extraction over the whole document leaves those two out.
  EXPECT_TRUE(ep.ValidateJSON.IsNil());
  EXPECT_TRUE(ep.ValidateRequest.IsNil());
  EXPECT_TRUE(ep.MockResponse.IsNil());
  EXPECT_TRUE(ep.Ignored.IsNil());
  // This list is moved over from the target, since no operation setting holds it.
  EXPECT_EQ(ep.TransformJQ.size(), 1u);

  // Without an extension there are no operations to read, yet the lists are still reset; only
  // those that are carried over remain.
  OAS empty = LoadPathsDoc(R"({"openapi":"3.0.3","paths":{"/b":{"get":{"responses":{}}}}})");
  apidef::ExtendedPathsSet only_jq = EveryListFixture();
  empty.extractPathsAndOperations(&only_jq);
  apidef::ExtendedPathsSet want;
  want.TransformJQ = EveryListFixture().TransformJQ;
  EXPECT_EQ(JSON(only_jq), JSON(want));
}

// One stored operation block that does not decode must not cost the API
// its allow and block lists: the operations are read on their own.
TEST(ExtractPathsAndOperations, OperationsOfAnUndecodedMiddlewareBlock) {
  // Silences the log, because the second document below makes extraction report an error.
  gateway::log::log().SetOutput([](std::string_view) {});
  // The numeric customRetentionPeriod keeps the middleware block from decoding, while its
  // "operations" member is well formed and can be decoded alone.
  OAS doc = LoadPathsDoc(
      R"({"openapi":"3.0.3","paths":{"/b":{"get":{"operationId":"b","responses":{}}}},)"
      R"("x-vorl-api-gateway":{"middleware":{"global":{"trafficLogs":{"enabled":true,"customRetentionPeriod":90}},)"
      R"("operations":{"b":{"block":{"enabled":true}}}}}})");
  apidef::ExtendedPathsSet ep;
  doc.extractPathsAndOperations(&ep);
  ASSERT_EQ(ep.BlackList.size(), 1u);
  EXPECT_EQ(ep.BlackList[0].Path, "/b");

  // Here the operations themselves are mistyped, with a string where a bool belongs, so reading
  // them separately fails too and extraction returns before it resets anything.
  OAS broken = LoadPathsDoc(
      R"({"openapi":"3.0.3","paths":{"/b":{"get":{"operationId":"b","responses":{}}}},)"
      R"("x-vorl-api-gateway":{"middleware":{"operations":{"b":{"block":{"enabled":"yes"}}}}}})");
  apidef::ExtendedPathsSet kept;
  // Placed in the target beforehand: the single entry found afterwards can only be this one, as
  // nothing was extracted.
  kept.BlackList = {apidef::EndPointMeta{false, "/b", "GET", false, {}}};
  broken.extractPathsAndOperations(&kept);
  gateway::log::log().SetOutput(nullptr);
  EXPECT_EQ(kept.BlackList.size(), 1u);
}

// Fills the same lists twice to show that the conversion is repeatable. The document already
// declares the template that "/items/[0-9]+" turns into, so the settings go under its identifier,
// listItems.
TEST(FillPathsAndOperations, EntriesOfOneOperationAndFillingTwice) {
  OAS doc = LoadPathsDoc(
      R"({"openapi":"3.0.3","paths":{"/items/{customRegex1}":{"get":{"operationId":"listItems","responses":{}}}},)"
      R"("x-vorl-api-gateway":{}})");
  apidef::ExtendedPathsSet ep;
  apidef::CacheMeta first, second;
  first.Path = second.Path = "/items/[0-9]+";
  first.Method = second.Method = "GET";
  // Set only on the first entry. Its absence from the expected JSON shows that the second entry
  // replaces the cache settings as a whole instead of merging with them.
  first.CacheKeyRegex = "one";
  second.Timeout = 7;
  ep.AdvanceCacheConfig = {first, second};
  apidef::EndPointMeta reply;
  reply.Path = "/reply";
  reply.Method = "GET";
  // An allow entry whose method action is a reply is not turned into an allow setting, but looking
  // up its operation still creates the empty "replyGET" record.
  reply.MethodActions = {{"GET", apidef::EndpointMethodMeta{"reply", 200, "", {}}}};
  ep.WhiteList = {reply};
  apidef::VirtualMeta off;
  off.Path = "/reply";
  off.Method = "GET";
  off.Disabled = true;
  ep.Virtual = {off};
  doc.fillPathsAndOperations(ep);
  doc.fillPathsAndOperations(ep);
  const Operations& ops = doc.GetVorlMiddleware()->Operations;
  EXPECT_EQ(JSON(ops), R"({"listItems":{"cache":{"enabled":true,"timeout":7}},"replyGET":{}})")
      << "the later entry wins; a reply entry and a disabled virtual endpoint add nothing";
  // The declared item had no parameters: the first fill adds customRegex1, and the later ones find
  // it held.
  EXPECT_EQ(doc.Paths->Value("/items/{customRegex1}")->Parameters.size(), 1u);
  EXPECT_TRUE(doc.Paths->Value("/reply")->Get);
}

TEST(FillOASValidateRequest, RequestBodyUnderTheRewrittenPath) {
  OAS doc = ExtendedDoc();
  apidef::ValidatePathMeta meta;
  meta.Path = "/items/[0-9]+";
  meta.Method = "POST";
  meta.Schema = {{"type", reflect::Dynamic::Of(std::string("object"))}};
  meta.ErrorResponseCode = 400;
  doc.fillOASValidateRequest({meta});
  // Held across the second fill, so the later check looks at the very body the first one produced.
  auto body = doc.Paths->Value("/items/{customRegex1}")->Post->RequestBody->Value;
  EXPECT_EQ(JSON(body->Content), R"({"application/json":{"schema":{"type":"object"}}})");

  // A schema that does not decode is logged; the body stays as it was and
  // the switch is still set.
  std::vector<std::string> lines;
  gateway::log::log().SetOutput([&](std::string_view l) { lines.emplace_back(l); });
  // A number is not a valid schema type, so the schema encodes to JSON but is refused when
  // decoded.
  meta.Schema = {{"type", reflect::Dynamic::Of(reflect::GoInt(5))}};
  // Flipped together with the bad schema, which makes the update of the settings visible as
  // enabled false.
  meta.Disabled = true;
  doc.fillOASValidateRequest({meta});
  gateway::log::log().SetOutput(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Couldn't convert classic API validate JSON schema to OAS"),
            std::string::npos);
  EXPECT_EQ(JSON(body->Content), R"({"application/json":{"schema":{"type":"object"}}})");
  // The key keeps the classic spelling, although the path item is stored under the template.
  EXPECT_EQ(
      JSON(doc.GetVorlMiddleware()->Operations),
      R"({"items/[0-9]+POST":{"validateRequest":{"enabled":false,"errorResponseCode":400}}})");
}

// Follows one operation through two mock entries, then looks at a disabled mock in a document of
// its own.
TEST(FillMockResponsePaths, ResponsesAndAuthentication) {
  OAS doc = ExtendedDoc();
  apidef::MockResponseMeta notFound;
  notFound.Path = "/m";
  notFound.Method = "GET";
  notFound.Code = 404;
  // Header names come out in canonical form, so "content-type" becomes "Content-Type"; the name
  // with a space cannot be canonicalised and is kept as written.
  notFound.Headers = {{"content-type", "text/plain"}, {"x-b", "2"}, {"bad header", "v"}};
  apidef::ExtendedPathsSet mocks;
  mocks.MockResponse = {notFound};
  doc.fillPathsAndOperations(mocks);
  auto op = doc.Paths->Value("/m")->Get;
  // The response for the mock's code takes the place of the default one that a new operation
  // starts with.
  EXPECT_EQ(JSON(*op->Responses), R"({"404":{"description":""}})");
  EXPECT_EQ(
      JSON(doc.GetVorlMiddleware()->Operations),
      R"({"mGET":{"ignoreAuthentication":{"enabled":true},"mockResponse":{"enabled":true,"code":404,)"
      R"("headers":[{"name":"Content-Type","value":"text/plain"},{"name":"X-B","value":"2"},{"name":"bad header","value":"v"}]}}})");

  apidef::MockResponseMeta ok = notFound;
  ok.Code = 200;
  ok.Body = "fine";
  ok.Headers = {};
  // Document responses accumulate, so 200 joins 404, whereas the mock setting is filled anew and
  // loses the earlier code and headers.
  doc.fillMockResponsePaths(*doc.Paths, {ok});
  EXPECT_EQ(JSON(*op->Responses), R"({"200":{"description":""},"404":{"description":""}})");
  EXPECT_EQ(JSON(*doc.GetVorlMiddleware()->Operations["mGET"]->MockResponse),
            R"({"enabled":true,"code":200,"body":"fine"})");

  // A disabled mock response sends requests to the upstream: they keep
  // their authentication.
  OAS off = ExtendedDoc();
  apidef::MockResponseMeta disabled;
  disabled.Path = "/off";
  disabled.Method = "POST";
  disabled.Disabled = true;
  apidef::ExtendedPathsSet off_mocks;
  off_mocks.MockResponse = {disabled};
  off.fillPathsAndOperations(off_mocks);
  // A disabled mock with nothing else set would be omitted from the extension. It is replaced by
  // one with an explicit fromOASExamples, so the record still says that the mock is off. No
  // ignoreAuthentication appears.
  EXPECT_EQ(
      JSON(off.GetVorlMiddleware()->Operations),
      R"({"offPOST":{"mockResponse":{"enabled":false,"fromOASExamples":{"enabled":false}}}})");
  // The code was never set, so the response is stored under "0".
  EXPECT_EQ(JSON(*off.Paths->Value("/off")->Post->Responses), R"({"0":{"description":""}})");
}

// The operation's authentication follows its last mock entry: a disabled
// mock sends requests to the upstream, which stays protected, even when
// an earlier entry of the list enabled the mock.
TEST(FillMockResponsePaths, LaterDisabledEntryKeepsAuthentication) {
  struct Case {
    std::string name;
    std::vector<bool> disabled;
    bool ignored;  // a classic ignore-authentication entry for the endpoint
    bool open;
  };
  // With {false, true} the first entry switches authentication off and the second restores it.
  // With {true, false} there is nothing to restore and the last entry switches it off. In the
  // ignored case the setting exists before the mocks are read, so it is not counted as theirs and
  // the disabled entry leaves it in place.
  for (const Case& c : {
           Case{"enabled then disabled", {false, true}, false, false},
           Case{"disabled then enabled", {true, false}, false, true},
           Case{"enabled, disabled, enabled", {false, true, false}, false, true},
           Case{"ignored endpoint, enabled then disabled", {false, true}, true, true},
       }) {
    SCOPED_TRACE(c.name);
    apidef::APIDefinition api;
    apidef::ExtendedPathsSet& ep = api.VersionData.Versions[""].ExtendedPaths;
    for (bool disabled : c.disabled) {
      apidef::MockResponseMeta mock;
      mock.Path = "/m";
      mock.Method = "GET";
      mock.Code = 200;
      mock.Disabled = disabled;
      ep.MockResponse.push_back(mock);
    }
    // The ignore list is filled before the mock responses, which is what lets the conversion tell
    // a configured exemption from one that a mock brought along.
    if (c.ignored) ep.Ignored = {apidef::EndPointMeta{false, "/m", "GET", false, {}}};
    OAS doc;
    doc.Fill(api);
    const auto op = doc.GetVorlMiddleware()->Operations["mGET"];
    ASSERT_TRUE(op);
    // The mock's own switch follows the last entry in every case, whatever happens to
    // authentication.
    EXPECT_EQ(op->MockResponse->Enabled, !c.disabled.back());
    EXPECT_EQ(bool(op->IgnoreAuthentication), c.open);

    apidef::APIDefinition back;
    doc.ExtractTo(&back);
    // On the way back the setting becomes a classic ignore entry, even where only a mock had
    // introduced it.
    EXPECT_EQ(back.VersionData.Versions[""].ExtendedPaths.Ignored.size(), c.open ? 1u : 0u);
  }
}

// Contrasts the two ways out of an operation: ExtractToExtendedPaths includes validation and mock
// responses, while extractPathsTo, which the walk over the document uses, does not.
TEST(OperationExtractToExtendedPaths, AppendsValidationAndMockToo) {
  Operation op;
  op.ValidateRequest = reflect::Ptr<ValidateRequest>::Make(ValidateRequest{true, 422});
  // The allocated mock keeps its default Enabled of false and so comes out as disabled. The
  // classic headers are a map, so of the two values for "A" only the later, "2", remains.
  op.MockResponse.Allocate().Headers = {Header{"A", "1"}, Header{"A", "2"}};
  op.Allow.Allocate();
  apidef::ExtendedPathsSet ep;
  op.ExtractToExtendedPaths(&ep, "/p", "GET");
  // A null target is accepted and ignored; the lists checked below still hold one entry each.
  op.ExtractToExtendedPaths(nullptr, "/p", "GET");
  EXPECT_EQ(JSON(ep.ValidateRequest),
            R"([{"enabled":true,"path":"/p","method":"GET","error_response_code":422}])");
  EXPECT_EQ(
      JSON(ep.MockResponse),
      R"([{"disabled":true,"path":"/p","method":"GET","ignore_case":false,"code":0,"body":"","headers":{"A":"2"}}])");
  EXPECT_EQ(ep.WhiteList.size(), 1u);
  apidef::ExtendedPathsSet walk;
  op.extractPathsTo(&walk, "/p", "GET");
  EXPECT_TRUE(walk.ValidateRequest.IsNil());
  EXPECT_TRUE(walk.MockResponse.IsNil());
}

}  // namespace
}  // namespace norq::gateway::apidef::oas
