// The error overrides of the gateway extension (key "errorOverrides"):
// per status code, the ordered rules that replace the response a gateway
// would send for a failed request, and their conversion to and from the
// classic definition's ErrorOverrides and ErrorOverridesDisabled.
//
// A response's header map is shared with the classic record it was
// converted from or to (not copied), as the gateway's own model does.
//
// Thread-safety: plain values; conversions write only their target.
#pragma once

#include <string>

#include "gateway/apidef/api_definition.h"
#include "gateway/internal/errors/response_flag.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef::oas {

struct ErrorMatcher {
  internal::errors::ResponseFlag Flag;
  std::string MessagePattern;
  std::string BodyField;
  std::string BodyValue;

  void ExtractTo(apidef::ErrorMatcher* out) const;
};
NORQ_RECORD(ErrorMatcher, "oas", (Flag, R"(bson:"flag,omitempty" json:"flag,omitempty")"),
            (MessagePattern, R"(bson:"messagePattern,omitempty" json:"messagePattern,omitempty")"),
            (BodyField, R"(bson:"bodyField,omitempty" json:"bodyField,omitempty")"),
            (BodyValue, R"(bson:"bodyValue,omitempty" json:"bodyValue,omitempty")"));
NORQ_RECORD_EXTERN(ErrorMatcher)

struct ErrorResponse {
  reflect::GoInt StatusCode = 0;
  std::string Body;
  std::string Message;
  std::string Template;
  reflect::Map<std::string, std::string> Headers;

  void ExtractTo(apidef::ErrorResponse* out) const;
};
NORQ_RECORD(ErrorResponse, "oas", (StatusCode, R"(bson:"statusCode" json:"statusCode")"),
            (Body, R"(bson:"body,omitempty" json:"body,omitempty")"),
            (Message, R"(bson:"message,omitempty" json:"message,omitempty")"),
            (Template, R"(bson:"template,omitempty" json:"template,omitempty")"),
            (Headers, R"(bson:"headers,omitempty" json:"headers,omitempty")"));
NORQ_RECORD_EXTERN(ErrorResponse)

struct ErrorOverride {
  reflect::Ptr<ErrorMatcher> Match;
  ErrorResponse Response;

  void Fill(const apidef::ErrorOverride& in);
  void ExtractTo(apidef::ErrorOverride* out) const;
};
NORQ_RECORD(ErrorOverride, "oas", (Match, R"(bson:"match,omitempty" json:"match,omitempty")"),
            (Response, R"(bson:"response" json:"response")"));
NORQ_RECORD_EXTERN(ErrorOverride)

// Status code (or class) text to the overrides tried in order.
struct ErrorOverridesMap : reflect::Map<std::string, reflect::Slice<ErrorOverride>> {
  using reflect::Map<std::string, reflect::Slice<ErrorOverride>>::Map;

  // Status codes the classic map lacks keep their lists; the others are
  // replaced. Nothing happens for an empty classic map.
  void Fill(const apidef::APIDefinition& api);
  // Nothing happens for an empty map.
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_NAMED(ErrorOverridesMap, "oas", "ErrorOverridesMap");

struct ErrorOverrides {
  bool Enabled = false;
  ErrorOverridesMap Value;

  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(ErrorOverrides, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Value, R"(bson:"value,omitempty" json:"value,omitempty")"));
NORQ_RECORD_EXTERN(ErrorOverrides)

}  // namespace norq::gateway::apidef::oas
