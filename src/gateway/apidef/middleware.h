// Custom middleware settings of a definition (key "custom_middleware"): the
// plug-in chains around the request, the authentication and traffic-log
// plug-ins, the plug-in driver and the identity extractor.
//
// Thread-safety: plain values, written before they are shared.
#pragma once

#include <string>
#include <utility>

#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::gateway::apidef {

// The plug-in driver; "goplugin" is the one value the migrations test.
struct MiddlewareDriver : std::string {
  MiddlewareDriver() = default;
  MiddlewareDriver(std::string s)
      : std::string(std::move(s)) {}                   // NOLINT: a plain text in every form
  MiddlewareDriver(const char* s) : std::string(s) {}  // NOLINT
};
NORQ_NAMED(MiddlewareDriver, "apidef", "MiddlewareDriver");

// Where the identity extractor reads from, and how.
struct IdExtractorSource : std::string {
  IdExtractorSource() = default;
  IdExtractorSource(std::string s)
      : std::string(std::move(s)) {}                    // NOLINT: a plain text in every form
  IdExtractorSource(const char* s) : std::string(s) {}  // NOLINT
};
NORQ_NAMED(IdExtractorSource, "apidef", "IdExtractorSource");

struct IdExtractorType : std::string {
  IdExtractorType() = default;
  IdExtractorType(std::string s)
      : std::string(std::move(s)) {}                  // NOLINT: a plain text in every form
  IdExtractorType(const char* s) : std::string(s) {}  // NOLINT
};
NORQ_NAMED(IdExtractorType, "apidef", "IdExtractorType");

// The extractor a gateway builds from the settings; an object of its own
// kind, never stored.
using IDExtractor = reflect::Dynamic;

struct MiddlewareDefinition {
  bool Disabled = false;
  std::string Name;
  std::string Path;
  std::string Code;
  bool RequireSession = false;
  bool RawBodyOnly = false;
  std::string RuntimeHandlerName;
};
NORQ_RECORD(MiddlewareDefinition, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"),
            (Name, R"(bson:"name" json:"name")"), (Path, R"(bson:"path" json:"path")"),
            (Code, R"(bson:"code,omitempty" json:"code,omitempty")"),
            (RequireSession, R"(bson:"require_session" json:"require_session")"),
            (RawBodyOnly, R"(bson:"raw_body_only" json:"raw_body_only")"),
            (RuntimeHandlerName, R"(bson:"-" json:"-")"));
NORQ_RECORD_EXTERN(MiddlewareDefinition)

struct MiddlewareIdExtractor {
  bool Disabled = false;
  IdExtractorSource ExtractFrom;
  IdExtractorType ExtractWith;
  reflect::Map<std::string, reflect::Dynamic> ExtractorConfig;
  IDExtractor Extractor;
};
NORQ_RECORD(MiddlewareIdExtractor, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"),
            (ExtractFrom, R"(bson:"extract_from" json:"extract_from")"),
            (ExtractWith, R"(bson:"extract_with" json:"extract_with")"),
            (ExtractorConfig, R"(bson:"extractor_config" json:"extractor_config")"),
            (Extractor, R"(bson:"-" json:"-")"));
NORQ_RECORD_EXTERN(MiddlewareIdExtractor)

// The typed view of MiddlewareIdExtractor's ExtractorConfig.
struct IDExtractorConfig {
  std::string HeaderName;
  std::string FormParamName;
  std::string RegexExpression;
  reflect::GoInt RegexMatchIndex = 0;
  std::string XPathExpression;
};
NORQ_RECORD(
    IDExtractorConfig, "apidef",
    (HeaderName, R"(bson:"header_name" json:"header_name,omitempty" mapstructure:"header_name")"),
    (FormParamName, R"(bson:"param_name" json:"param_name,omitempty" mapstructure:"param_name")"),
    (RegexExpression,
     R"(bson:"regex_expression" json:"regex_expression,omitempty" mapstructure:"regex_expression")"),
    (RegexMatchIndex,
     R"(bson:"regex_match_index" json:"regex_match_index,omitempty" mapstructure:"regex_match_index")"),
    (XPathExpression,
     R"(bson:"xpath_expression" json:"xpath_expression,omitempty" mapstructure:"xpath_expression")"));
NORQ_RECORD_EXTERN(IDExtractorConfig)

struct MiddlewareSection {
  reflect::Slice<MiddlewareDefinition> Pre;
  reflect::Slice<MiddlewareDefinition> Post;
  reflect::Slice<MiddlewareDefinition> PostKeyAuth;
  MiddlewareDefinition AuthCheck;
  MiddlewareDefinition TrafficLogs;
  reflect::Slice<MiddlewareDefinition> Response;
  MiddlewareDriver Driver;
  MiddlewareIdExtractor IdExtractor;
};
NORQ_RECORD(MiddlewareSection, "apidef", (Pre, R"(bson:"pre" json:"pre")"),
            (Post, R"(bson:"post" json:"post")"),
            (PostKeyAuth, R"(bson:"post_key_auth" json:"post_key_auth")"),
            (AuthCheck, R"(bson:"auth_check" json:"auth_check")"),
            (TrafficLogs, R"(bson:"traffic_logs" json:"traffic_logs")"),
            (Response, R"(bson:"response" json:"response")"),
            (Driver, R"(bson:"driver" json:"driver")"),
            (IdExtractor, R"(bson:"id_extractor" json:"id_extractor")"));
NORQ_RECORD_EXTERN(MiddlewareSection)

}  // namespace norq::gateway::apidef
