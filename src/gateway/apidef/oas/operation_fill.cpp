// The per-endpoint list conversions: each classic entry fills one feature
// block of its operation's settings, a later entry for the same operation
// overwriting an earlier one.
#include "gateway/apidef/endpoints.h"
#include "gateway/apidef/oas/oas_frame.h"
#include "gateway/apidef/oas/paths.h"
#include "openapi3/media_type.h"
#include "openapi3/request_body.h"
#include "openapi3/schema.h"

namespace norq::gateway::apidef::oas {

namespace {

// One replying method is enough to count the whole entry as a mock response; an entry without
// method actions gives false.
bool answersItself(const apidef::EndPointMeta& meta) {
  for (const auto& [method, action] : meta.MethodActions) {
    if (action.Action == apidef::kReply) return true;
  }
  return false;
}

// Returns the operation's own pointer by reference, still null when the block is unset, so that
// the caller can allocate it in place.
reflect::Ptr<Allowance>& allowanceOf(Operation& op, AllowanceType kind) {
  switch (kind) {
    case block:
      return op.Block;
    case ignoreAuthentication:
      return op.IgnoreAuthentication;
    case allow:
      break;
  }
  return op.Allow;
}

}  // namespace

// The kind picks the target block and has to match the list: the entry type is the same for each
// kind, so a wrong pairing still compiles. Only the allow list skips replying entries; the other
// kinds take them.
void OAS::fillAllowance(const reflect::Slice<apidef::EndPointMeta>& list, AllowanceType kind) {
  fillEachEntry(*this, list, [&](Operation& op, const apidef::EndPointMeta& meta) {
    // An allow-list entry that answers by itself is a mock response, which
    // has its own conversion.
    if (kind == allow && answersItself(meta)) return;
    // A disabled, case-sensitive allowance is kept: it says "enabled": false.
    auto& allowance = allowanceOf(op, kind);
    if (!allowance) allowance.Allocate();
    allowance->Fill(meta);
  });
}

void OAS::fillTransformRequestMethod(const reflect::Slice<apidef::MethodTransformMeta>& list) {
  fillEachEntry(*this, list, [](Operation& op, const apidef::MethodTransformMeta& meta) {
    fillBlock(op.TransformRequestMethod, [&](TransformRequestMethod& b) { b.Fill(meta); });
  });
}

// Request and response templates share the entry type TemplateMeta, so only the block named here
// keeps the two conversions apart.
void OAS::fillTransformRequestBody(const reflect::Slice<apidef::TemplateMeta>& list) {
  fillEachEntry(*this, list, [](Operation& op, const apidef::TemplateMeta& meta) {
    fillBlock(op.TransformRequestBody, [&](TransformBody& b) { b.Fill(meta); });
  });
}

void OAS::fillTransformResponseBody(const reflect::Slice<apidef::TemplateMeta>& list) {
  fillEachEntry(*this, list, [](Operation& op, const apidef::TemplateMeta& meta) {
    fillBlock(op.TransformResponseBody, [&](TransformBody& b) { b.Fill(meta); });
  });
}

void OAS::fillTransformRequestHeaders(const reflect::Slice<apidef::HeaderInjectionMeta>& list) {
  fillEachEntry(*this, list, [](Operation& op, const apidef::HeaderInjectionMeta& meta) {
    fillBlock(op.TransformRequestHeaders, [&](TransformHeaders& b) { b.Fill(meta); });
  });
}

void OAS::fillTransformResponseHeaders(const reflect::Slice<apidef::HeaderInjectionMeta>& list) {
  fillEachEntry(*this, list, [](Operation& op, const apidef::HeaderInjectionMeta& meta) {
    fillBlock(op.TransformResponseHeaders, [&](TransformHeaders& b) { b.Fill(meta); });
  });
}

void OAS::fillCache(const reflect::Slice<apidef::CacheMeta>& list) {
  fillEachEntry(*this, list, [](Operation& op, const apidef::CacheMeta& meta) {
    // CachePlugin::Fill gives an enabled entry with a timeout of 0 a timeout of 60.
    fillBlock(op.Cache, [&](CachePlugin& b) { b.Fill(meta); });
  });
}

void OAS::fillEnforceTimeout(const reflect::Slice<apidef::HardTimeoutMeta>& list) {
  fillEachEntry(*this, list, [](Operation& op, const apidef::HardTimeoutMeta& meta) {
    fillBlock(op.EnforceTimeout, [&](EnforceTimeout& b) { b.Fill(meta); });
  });
}

// Each entry is written to two places: the document's operation gets the JSON schema as its
// request body, and the extension's operation gets the ValidateRequest block. A later entry for
// the same operation replaces both.
void OAS::fillOASValidateRequest(const reflect::Slice<apidef::ValidatePathMeta>& list) {
  for (const apidef::ValidatePathMeta& meta : list) {
    auto doc_op = documentOperation(*this, meta.Path, meta.Method);
    // No document operation for this path and method: the entry is skipped before an extension
    // operation is requested for it.
    if (!doc_op) continue;
    // Allocated only where missing, so a body already described keeps its other fields.
    if (!doc_op->RequestBody) doc_op->RequestBody.Allocate();
    if (!doc_op->RequestBody->Value) doc_op->RequestBody->Value.Allocate();
    reflect::Ptr<openapi3::Schema> schema;
    if (auto err = convertSchema(meta.Schema, &schema)) {
      // The entry is not given up: the body's content stays as it was, and the ValidateRequest
      // block below is still filled.
      log().WithError(err).Error("Couldn't convert classic API validate JSON schema to OAS");
    } else {
      auto media = reflect::Ptr<openapi3::MediaType>::Make();
      media->Schema = openapi3::Schema::NewRef(schema);
      openapi3::Content content;
      content.MakeEmpty();
      content["application/json"] = media;
      // Replaces the whole content, so media types listed before are gone and application/json is
      // the only one left.
      doc_op->RequestBody->Value->Content = std::move(content);
    }
    // The arguments are method then path, the reverse of documentOperation above.
    auto op = getVorlOperation(meta.Method, meta.Path);
    fillBlock(op->ValidateRequest, [&](ValidateRequest& b) { b.Fill(meta); });
  }
}

void OAS::fillVirtualEndpoint(const reflect::Slice<apidef::VirtualMeta>& list) {
  fillEachEntry(*this, list, [](Operation& op, const apidef::VirtualMeta& meta) {
    fillBlock(op.VirtualEndpoint, [&](VirtualEndpoint& b) { b.Fill(meta); });
  });
}

void OAS::fillEndpointPostPlugins(const reflect::Slice<apidef::GoPluginMeta>& list) {
  fillEachEntry(*this, list, [](Operation& op, const apidef::GoPluginMeta& meta) {
    // Fill writes only into an existing first entry, so a nil list is given a blank one to write
    // into.
    if (op.PostPlugins.IsNil()) op.PostPlugins = EndpointPostPlugins{EndpointPostPlugin{}};
    op.PostPlugins.Fill(meta);
    // True only for a list that was present but empty, which Fill leaves alone; it becomes nil.
    if (op.PostPlugins.empty()) op.PostPlugins.SetNil();
  });
}

void OAS::fillCircuitBreaker(const reflect::Slice<apidef::CircuitBreakerMeta>& list) {
  fillEachEntry(*this, list, [](Operation& op, const apidef::CircuitBreakerMeta& meta) {
    fillBlock(op.CircuitBreaker, [&](CircuitBreaker& b) { b.Fill(meta); });
  });
}

void OAS::fillRequestSizeLimit(const reflect::Slice<apidef::RequestSizeMeta>& list) {
  fillEachEntry(*this, list, [](Operation& op, const apidef::RequestSizeMeta& meta) {
    fillBlock(op.RequestSizeLimit, [&](RequestSizeLimit& b) { b.Fill(meta); });
  });
}

void OAS::fillRateLimitEndpoints(const reflect::Slice<apidef::RateLimitMeta>& list) {
  fillEachEntry(*this, list, [](Operation& op, const apidef::RateLimitMeta& meta) {
    // Whole numbers only: a classic rate of 2.9 per 1.5 seconds is filled as 2 per "1s".
    fillBlock(op.RateLimit, [&](RateLimitEndpoint& b) { b.Fill(meta); });
  });
}

}  // namespace norq::gateway::apidef::oas
