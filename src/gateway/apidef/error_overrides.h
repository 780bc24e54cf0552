// Error overrides of an API definition: rules that replace the response a
// gateway would send for a failed request. ErrorOverridesMap keys are
// status codes or status classes as the definition's writer chose them;
// each entry lists overrides tried in order, each with an optional matcher
// and the response that replaces the original.
//
// The compiled pattern and templates are caches the gateway fills when it
// loads the definition; they are in neither the JSON nor the document form.
//
// Thread-safety: plain values. Compile and SetCompiledTemplates write into
// the record and must finish before it is shared between threads; the
// getters only read.
#pragma once

#include <string>

#include "base/error.h"
#include "gateway/internal/errors/response_flag.h"
#include "gateway/regexp/regexp.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::gateway::apidef {

struct ErrorMatcher {
  internal::errors::ResponseFlag Flag;
  std::string MessagePattern;
  std::string BodyField;
  std::string BodyValue;
  // Left out of the description: a cache with no stored form
  // (`bson:"-" json:"-" ignored:"true"` on the gateway's side).
  reflect::Ptr<regexp::Regexp> CompiledPattern;

  // Compiles MessagePattern into CompiledPattern through the shared cache.
  // Nothing happens when the pattern is empty or already compiled, even if
  // MessagePattern changed since: the first compilation sticks.
  base::Error Compile();
};
NORQ_RECORD(ErrorMatcher, "apidef", (Flag, R"(bson:"flag,omitempty" json:"flag,omitempty")"),
            (MessagePattern,
             R"(bson:"message_pattern,omitempty" json:"message_pattern,omitempty")"),
            (BodyField, R"(bson:"body_field,omitempty" json:"body_field,omitempty")"),
            (BodyValue, R"(bson:"body_value,omitempty" json:"body_value,omitempty")"));
NORQ_RECORD_EXTERN(ErrorMatcher)

struct ErrorResponse {
  reflect::GoInt StatusCode = 0;
  std::string Body;
  std::string Message;
  std::string Template;
  reflect::Map<std::string, std::string> Headers;
};
NORQ_RECORD(ErrorResponse, "apidef", (StatusCode, R"(bson:"status_code" json:"status_code")"),
            (Body, R"(bson:"body,omitempty" json:"body,omitempty")"),
            (Message, R"(bson:"message,omitempty" json:"message,omitempty")"),
            (Template, R"(bson:"template,omitempty" json:"template,omitempty")"),
            (Headers, R"(bson:"headers,omitempty" json:"headers,omitempty")"));
NORQ_RECORD_EXTERN(ErrorResponse)

struct ErrorOverride {
  reflect::Ptr<ErrorMatcher> Match;
  ErrorResponse Response;
  // The compiled forms of Response.Template, opaque to this record.
  reflect::Dynamic textTemplate;
  reflect::Dynamic htmlTemplate;

  void SetCompiledTemplates(reflect::Dynamic text_tmpl, reflect::Dynamic html_tmpl);
  // The text template when is_xml, the HTML template otherwise.
  const reflect::Dynamic& GetCompiledTemplate(bool is_xml) const;
  // Whether a text template is stored; the HTML template is not consulted.
  bool HasCompiledTemplate() const;
};
NORQ_RECORD(ErrorOverride, "apidef", (Match, R"(bson:"match,omitempty" json:"match,omitempty")"),
            (Response, R"(bson:"response" json:"response")"),
            (textTemplate, R"(bson:"-" json:"-" ignored:"true")"),
            (htmlTemplate, R"(bson:"-" json:"-" ignored:"true")"));
NORQ_RECORD_EXTERN(ErrorOverride)

struct ErrorOverridesMap : reflect::Map<std::string, reflect::Slice<ErrorOverride>> {
  using reflect::Map<std::string, reflect::Slice<ErrorOverride>>::Map;
};
NORQ_NAMED(ErrorOverridesMap, "apidef", "ErrorOverridesMap");

}  // namespace norq::gateway::apidef
