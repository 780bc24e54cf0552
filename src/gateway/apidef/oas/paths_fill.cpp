// The classic per-endpoint lists into the document: the lists in a fixed
// order, each by its own conversion, and the mock responses, which also
// change the document's responses.
#include <algorithm>
#include <set>

#include "base/gofmt.h"
#include "gateway/apidef/endpoints.h"
#include "gateway/apidef/oas/oas_frame.h"
#include "gateway/apidef/oas/paths.h"
#include "openapi3/response.h"

namespace norq::gateway::apidef::oas {

void OAS::fillPathsAndOperations(const apidef::ExtendedPathsSet& ep) {
  if (!Paths) Paths = openapi3::NewPaths();
  fillAllowance(ep.WhiteList, allow);
  fillAllowance(ep.BlackList, block);
  fillAllowance(ep.Ignored, ignoreAuthentication);
  fillTransformRequestMethod(ep.MethodTransforms);
  fillTransformRequestBody(ep.Transform);
  fillTransformResponseBody(ep.TransformResponse);
  fillTransformRequestHeaders(ep.TransformHeader);
  fillTransformResponseHeaders(ep.TransformResponseHeader);
  fillURLRewrite(ep.URLRewrite);
  fillInternal(ep.Internal);
  fillCache(ep.AdvanceCacheConfig);
  fillEnforceTimeout(ep.HardTimeouts);
  fillOASValidateRequest(ep.ValidateJSON);
  fillVirtualEndpoint(ep.Virtual);
  fillEndpointPostPlugins(ep.GoPlugin);
  fillCircuitBreaker(ep.CircuitBreaker);
  fillTrackEndpoint(ep.TrackEndpoints);
  fillDoNotTrackEndpoint(ep.DoNotTrackEndpoints);
  fillRequestSizeLimit(ep.SizeLimit);
  fillRateLimitEndpoints(ep.RateLimit);
  fillMockResponsePaths(*Paths, ep.MockResponse);
}

namespace {

// The operation under method that carries id, looking through the paths in
// byte order (identifiers may clash: the first path wins).
reflect::Ptr<openapi3::Operation> operationWithID(const openapi3::Paths& paths,
                                                  std::string_view method, const std::string& id) {
  const auto* raw = paths.Raw();
  if (raw == nullptr) return nullptr;
  std::vector<std::string> keys;
  for (const auto& [path, item] : *raw) keys.push_back(path);
  std::sort(keys.begin(), keys.end());
  for (const std::string& path : keys) {
    const auto& item = raw->at(path);
    if (!item) continue;
    if (auto op = item->GetOperation(method); op && op->OperationID == id) return op;
  }
  return nullptr;
}

}  // namespace

void OAS::fillMockResponsePaths(openapi3::Paths& paths,
                                const reflect::Slice<apidef::MockResponseMeta>& list) {
  // Operations whose authentication a mock response of this list switched
  // off: a later entry that disables the mock switches it on again.
  std::set<std::string> opened;
  for (const apidef::MockResponseMeta& meta : list) {
    const std::string id = getOperationID(meta.Path, meta.Method);
    if (id.empty()) continue;
    if (auto doc_op = operationWithID(paths, meta.Method, id)) {
      if (!doc_op->Responses) doc_op->Responses = openapi3::NewResponses();
      auto response = reflect::Ptr<openapi3::ResponseRef>::Make();
      response->Value.Allocate().Description = reflect::Ptr<std::string>::Make();
      doc_op->Responses->Set(base::Sprintf("%d", meta.Code), response);
      doc_op->Responses->Delete("default");
    }
    auto op = getVorlOperation(meta.Method, meta.Path);
    if (!op->MockResponse) op->MockResponse.Allocate();
    op->MockResponse->Fill(meta);
    // A mock response answers without the upstream, so it needs no
    // credentials; a disabled one lets requests through to the upstream,
    // which must stay protected.
    if (meta.Disabled) {
      if (opened.erase(id)) op->IgnoreAuthentication.reset();
    } else if (!op->IgnoreAuthentication && !op->MockResponse->FromOASExamples) {
      op->IgnoreAuthentication.Allocate().Enabled = true;
      opened.insert(id);
    }
    if (shouldOmit(op->MockResponse)) {
      op->MockResponse = reflect::Ptr<MockResponse>::Make();
      op->MockResponse->FromOASExamples.Allocate();
    }
  }
}

}  // namespace norq::gateway::apidef::oas
