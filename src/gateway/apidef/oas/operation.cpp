/*
 * Converts one operation's settings into entries of the classic per-feature lists, and fills in
 * import defaults from a document operation. Both public extractions run through extractEntriesTo,
 * which visits the features in a fixed order and appends through appendEntry; they differ only in
 * the flag for validation and mock entries. Import goes the other way: it reads the optional
 * switches in the parameters and creates or updates the allow, validation and mock blocks.
 */
#include "gateway/apidef/oas/operation.h"

#include <utility>

#include "gateway/apidef/endpoints.h"
#include "gateway/apidef/oas/default.h"
#include "openapi3/example.h"
#include "openapi3/media_type.h"
#include "openapi3/operation.h"
#include "openapi3/request_body.h"
#include "openapi3/response.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(Operation)

namespace {

// A classic entry of type Meta for path and method, filled by the block's
// ExtractTo, appended to list.
template <class Meta, class Block>
void appendEntry(reflect::Slice<Meta>& list, Block& block, std::string_view path,
                 std::string_view method) {
  // Path and method are set before the block runs, because a block such as Allowance writes only
  // its own members and leaves these two as they are.
  Meta meta;
  meta.Path = std::string(path);
  meta.Method = std::string(method);
  block.ExtractTo(&meta);
  list.push_back(std::move(meta));
}

// Whether some response of op has a media type that a mock can answer
// from: with a schema, an example or a named example with a value.
bool hasResponseExamples(const openapi3::Operation& op) {
  // The responses object can exist without a map inside it, so both are checked before the loop.
  if (!op.Responses || op.Responses->Raw() == nullptr) return false;
  for (const auto& [code, response] : *op.Responses->Raw()) {
    // An entry without a resolved value has no content to look at and is skipped.
    if (!response || !response->Value) continue;
    for (const auto& [type, media] : response->Value->Content) {
      if (!media) continue;
      // A schema alone is enough, even when the media type has no example.
      if (media->Schema || !media->Example.IsNil()) return true;
      for (const auto& [name, example] : media->Examples) {
        if (example && example->Value && !example->Value->Value.IsNil()) return true;
      }
    }
  }
  return false;
}

}  // namespace

// Presence decides, not the enabled switch: a disabled block still yields an entry, so its
// settings survive the conversion.
void Operation::extractEntriesTo(apidef::ExtendedPathsSet* ep, std::string_view path,
                                 std::string_view method, bool with_validation_and_mock) const {
  if (ep == nullptr) return;
  if (Allow) appendEntry(ep->WhiteList, *Allow, path, method);
  if (Block) appendEntry(ep->BlackList, *Block, path, method);
  if (IgnoreAuthentication) appendEntry(ep->Ignored, *IgnoreAuthentication, path, method);
  if (Internal) appendEntry(ep->Internal, *Internal, path, method);
  if (TransformRequestMethod) {
    appendEntry(ep->MethodTransforms, *TransformRequestMethod, path, method);
  }
  if (TransformRequestBody) appendEntry(ep->Transform, *TransformRequestBody, path, method);
  if (TransformResponseBody) {
    appendEntry(ep->TransformResponse, *TransformResponseBody, path, method);
  }
  if (TransformRequestHeaders) {
    appendEntry(ep->TransformHeader, *TransformRequestHeaders, path, method);
  }
  if (TransformResponseHeaders) {
    appendEntry(ep->TransformResponseHeader, *TransformResponseHeaders, path, method);
  }
  extractURLRewriteTo(ep, path, method);
  if (Cache) appendEntry(ep->AdvanceCacheConfig, *Cache, path, method);
  extractEnforceTimeoutTo(ep, path, method);
  if (with_validation_and_mock) {
    if (ValidateRequest) appendEntry(ep->ValidateRequest, *ValidateRequest, path, method);
    if (MockResponse) appendEntry(ep->MockResponse, *MockResponse, path, method);
  }
  extractVirtualEndpointTo(ep, path, method);
  // The plugins are held by value, not behind a pointer, so absence is tested with IsNil.
  if (!PostPlugins.IsNil()) appendEntry(ep->GoPlugin, PostPlugins, path, method);
  if (CircuitBreaker) appendEntry(ep->CircuitBreaker, *CircuitBreaker, path, method);
  if (TrackEndpoint) appendEntry(ep->TrackEndpoints, *TrackEndpoint, path, method);
  if (DoNotTrackEndpoint) appendEntry(ep->DoNotTrackEndpoints, *DoNotTrackEndpoint, path, method);
  if (RequestSizeLimit) appendEntry(ep->SizeLimit, *RequestSizeLimit, path, method);
  if (RateLimit) appendEntry(ep->RateLimit, *RateLimit, path, method);
}

void Operation::ExtractToExtendedPaths(apidef::ExtendedPathsSet* ep, std::string_view path,
                                       std::string_view method) const {
  extractEntriesTo(ep, path, method, true);
}

void Operation::extractPathsTo(apidef::ExtendedPathsSet* ep, std::string_view path,
                               std::string_view method) const {
  extractEntriesTo(ep, path, method, false);
}

void Operation::extractURLRewriteTo(apidef::ExtendedPathsSet* ep, std::string_view path,
                                    std::string_view method) const {
  // The absence check sits here, so callers need not test for the block first. ep must not be null
  // when there is one; extractEntriesTo checks that before calling.
  if (!URLRewrite) return;
  appendEntry(ep->URLRewrite, *URLRewrite, path, method);
}

void Operation::extractEnforceTimeoutTo(apidef::ExtendedPathsSet* ep, std::string_view path,
                                        std::string_view method) const {
  if (!EnforceTimeout) return;
  appendEntry(ep->HardTimeouts, *EnforceTimeout, path, method);
}

void Operation::extractVirtualEndpointTo(apidef::ExtendedPathsSet* ep, std::string_view path,
                                         std::string_view method) const {
  if (!VirtualEndpoint) return;
  appendEntry(ep->Virtual, *VirtualEndpoint, path, method);
}

void Operation::Import(const openapi3::Operation& op, const VorlExtensionConfigParams& params) {
  // A null switch leaves the block untouched, whereas a switch set to false is still imported and
  // turns the allow list off.
  if (params.AllowList) {
    if (!Allow) Allow.Allocate();
    Allow->Import(*params.AllowList);
    // An enabled allow list and an enabled block list on one operation
    // contradict each other; the import's switch wins.
    if (Block && Block->Enabled && *params.AllowList) Block->Enabled = false;
  }
  if (params.ValidateRequest) {
    // Works on the existing block or a fresh one. A fresh block is stored only if the test below
    // holds, so an operation with nothing to validate does not gain an empty block.
    auto validate = ValidateRequest ? ValidateRequest : reflect::Ptr<oas::ValidateRequest>::Make();
    // Parameters declared on the path item apply to its operations too, so they justify validation
    // even when the operation itself offers nothing.
    if (validate->shouldImport(op) || params.pathItemHasParameters) {
      validate->Import(*params.ValidateRequest);
      ValidateRequest = validate;
    }
  }
  if (params.MockResponse) {
    auto mock = MockResponse ? MockResponse : reflect::Ptr<oas::MockResponse>::Make();
    // Without a usable response an existing mock block keeps its settings, and a fresh one is
    // dropped.
    if (hasResponseExamples(op)) {
      mock->Import(*params.MockResponse);
      MockResponse = mock;
    }
  }
}

}  // namespace norq::gateway::apidef::oas
