// The per-endpoint middleware records of an API version (ExtendedPathsSet
// and everything it lists), and their few operations.
//
// The members carry the Go field names and tags the gateways' records have,
// so the JSON, document and row forms come out of the record descriptions.
// Runtime-only members (compiled patterns, loaded schemas) are never part of
// any serialised form.
//
// Thread-safety: plain values with no locks. StringRegexMap::Init writes the
// compiled pattern into the record, so it must finish before the record is
// shared between threads; the matching operations only read.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "gateway/apidef/readable_duration.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::gateway::regexp {
// Declared only by name: a shared_ptr member can be held and copied without the full type. Code
// that calls into the pattern must include regexp.h itself.
class Regexp;
}  // namespace norq::gateway::regexp

namespace norq::gateway::apidef {

using reflect::Dynamic;
using reflect::GoInt;
using reflect::Map;
using reflect::Slice;

// What an endpoint with method actions does ("no_action", "reply").
struct EndpointMethodAction : std::string {
  using std::string::string;
};
NORQ_NAMED(EndpointMethodAction, "apidef", "EndpointMethodAction");

// A type of its own and not a plain string, so that it can carry its own name in the description.
// The inherited constructors let it be built from a literal, and it accepts any text: no check of
// the value happens here.
struct RequestInputType : std::string {
  using std::string::string;
};
NORQ_NAMED(RequestInputType, "apidef", "RequestInputType");

// Shared by TemplateData::Mode and VirtualMeta::FunctionSourceType, so a change to this type
// reaches both records.
struct SourceMode : std::string {
  using std::string::string;
};
NORQ_NAMED(SourceMode, "apidef", "SourceMode");

// Holds the type of RoutingTrigger::On; like the other string types here it starts out empty and
// is not checked.
struct RoutingTriggerOnType : std::string {
  using std::string::string;
};
NORQ_NAMED(RoutingTriggerOnType, "apidef", "RoutingTriggerOnType");

// A default-constructed action is the empty string, which equals neither this constant nor kReply,
// so code comparing against them must allow for a third case.
inline constexpr std::string_view kNoAction = "no_action";
inline constexpr std::string_view kReply = "reply";

// Appears as the value type of EndPointMeta::MethodActions, not as a list entry, and so has no
// path, method or switch of its own.
struct EndpointMethodMeta {
  EndpointMethodAction Action;
  GoInt Code = 0;
  std::string Data;
  Map<std::string, std::string> Headers;
};
// Each entry names a member with its BSON and JSON keys. The encoded forms are produced from this
// list, so a new member needs an entry here to be stored or sent.
NORQ_RECORD(EndpointMethodMeta, "apidef", (Action, R"(bson:"action" json:"action")"),
            (Code, R"(bson:"code" json:"code")"), (Data, R"(bson:"data" json:"data")"),
            (Headers, R"(bson:"headers" json:"headers")"));
// Goes together with the NORQ_RECORD_INSTANCE line for the same record in endpoints.cpp; add or
// remove the two as a pair.
NORQ_RECORD_EXTERN(EndpointMethodMeta)

struct EndPointMeta {
  // False by default, so a stored entry that lacks the key reads as not disabled.
  bool Disabled = false;
  std::string Path;
  std::string Method;
  bool IgnoreCase = false;
  // The only member of this record left out of both encoded forms when empty; the others are
  // written even at their defaults.
  Map<std::string, EndpointMethodMeta> MethodActions;
};
NORQ_RECORD(EndPointMeta, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"),
            (Path, R"(bson:"path" json:"path")"), (Method, R"(bson:"method" json:"method")"),
            (IgnoreCase, R"(bson:"ignore_case" json:"ignore_case")"),
            (MethodActions, R"(bson:"method_actions,omitempty" json:"method_actions,omitempty")"));
NORQ_RECORD_EXTERN(EndPointMeta)

struct MockResponseMeta {
  bool Disabled = false;
  std::string Path;
  std::string Method;
  bool IgnoreCase = false;
  // Written even when 0, so a reader of the encoded form cannot tell a code that was never set
  // from one stored as 0.
  GoInt Code = 0;
  std::string Body;
  Map<std::string, std::string> Headers;
};
NORQ_RECORD(MockResponseMeta, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"),
            (Path, R"(bson:"path" json:"path")"), (Method, R"(bson:"method" json:"method")"),
            (IgnoreCase, R"(bson:"ignore_case" json:"ignore_case")"),
            (Code, R"(bson:"code" json:"code")"), (Body, R"(bson:"body" json:"body")"),
            (Headers, R"(bson:"headers" json:"headers")"));
NORQ_RECORD_EXTERN(MockResponseMeta)

struct CacheMeta {
  bool Disabled = false;
  std::string Method;
  std::string Path;
  std::string CacheKeyRegex;
  // Uses the key "cache_response_codes", the same one as the API-wide list in CacheOptions.
  Slice<GoInt> CacheOnlyResponseCodes;
  int64_t Timeout = 0;
};
NORQ_RECORD(CacheMeta, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"),
            (Method, R"(bson:"method" json:"method")"), (Path, R"(bson:"path" json:"path")"),
            (CacheKeyRegex, R"(bson:"cache_key_regex" json:"cache_key_regex")"),
            (CacheOnlyResponseCodes, R"(bson:"cache_response_codes" json:"cache_response_codes")"),
            (Timeout, R"(bson:"timeout" json:"timeout")"));
NORQ_RECORD_EXTERN(CacheMeta)

struct TemplateData {
  // Stored as "input_type"; Mode likewise is stored as "template_mode". Renaming either member
  // leaves the stored form alone as long as these keys stay.
  RequestInputType Input;
  SourceMode Mode;
  bool EnableSession = false;
  std::string TemplateSource;
};
NORQ_RECORD(TemplateData, "apidef", (Input, R"(bson:"input_type" json:"input_type")"),
            (Mode, R"(bson:"template_mode" json:"template_mode")"),
            (EnableSession, R"(bson:"enable_session" json:"enable_session")"),
            (TemplateSource, R"(bson:"template_source" json:"template_source")"));
NORQ_RECORD_EXTERN(TemplateData)

struct TemplateMeta {
  bool Disabled = false;
  // The type is written with apidef:: because the member has the same name. Unqualified, the name
  // would change its meaning within the struct, which C++ does not allow.
  apidef::TemplateData TemplateData;
  std::string Path;
  std::string Method;
};
NORQ_RECORD(TemplateMeta, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"),
            (TemplateData, R"(bson:"template_data" json:"template_data")"),
            (Path, R"(bson:"path" json:"path")"), (Method, R"(bson:"method" json:"method")"));
NORQ_RECORD_EXTERN(TemplateMeta)

struct TransformJQMeta {
  // This record has no Disabled member, so an entry cannot mark itself as off; PersistGraphQLMeta
  // is built the same way.
  std::string Filter;
  std::string Path;
  std::string Method;
};
NORQ_RECORD(TransformJQMeta, "apidef", (Filter, R"(bson:"filter" json:"filter")"),
            (Path, R"(bson:"path" json:"path")"), (Method, R"(bson:"method" json:"method")"));
NORQ_RECORD_EXTERN(TransformJQMeta)

struct HeaderInjectionMeta {
  bool Disabled = false;
  Slice<std::string> DeleteHeaders;
  // Being a map, it holds one value per header name; adding a name twice is not possible here.
  Map<std::string, std::string> AddHeaders;
  std::string Path;
  std::string Method;
  // Stored under the shorter key "act_on". Enabled() does not look at it.
  bool ActOnResponse = false;

  // Not disabled, and there is a header to add or to delete.
  bool Enabled() const;
};
NORQ_RECORD(HeaderInjectionMeta, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"),
            (DeleteHeaders, R"(bson:"delete_headers" json:"delete_headers")"),
            (AddHeaders, R"(bson:"add_headers" json:"add_headers")"),
            (Path, R"(bson:"path" json:"path")"), (Method, R"(bson:"method" json:"method")"),
            (ActOnResponse, R"(bson:"act_on" json:"act_on")"));
NORQ_RECORD_EXTERN(HeaderInjectionMeta)

struct HardTimeoutMeta {
  bool Disabled = false;
  std::string Path;
  std::string Method;
  // Sits beside TimeoutDuration, and nothing in this record keeps the two in step: code that sets
  // one has to decide about the other. This one is written even when 0, while the duration is left
  // out when empty.
  GoInt TimeOut = 0;
  ReadableDuration TimeoutDuration;
};
NORQ_RECORD(HardTimeoutMeta, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"),
            (Path, R"(bson:"path" json:"path")"), (Method, R"(bson:"method" json:"method")"),
            (TimeOut, R"(bson:"timeout" json:"timeout")"),
            (TimeoutDuration, R"(bson:"duration,omitempty" json:"duration,omitempty")"));
NORQ_RECORD_EXTERN(HardTimeoutMeta)

struct CircuitBreakerMeta {
  bool Disabled = false;
  std::string Path;
  std::string Method;
  double ThresholdPercent = 0;
  int64_t Samples = 0;
  GoInt ReturnToServiceAfter = 0;
  // Worded as a negative: the default false, and so a document without the key, leaves the
  // half-open state switched on.
  bool DisableHalfOpenState = false;
};
NORQ_RECORD(CircuitBreakerMeta, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"),
            (Path, R"(bson:"path" json:"path")"), (Method, R"(bson:"method" json:"method")"),
            (ThresholdPercent, R"(bson:"threshold_percent" json:"threshold_percent")"),
            (Samples, R"(bson:"samples" json:"samples")"),
            (ReturnToServiceAfter,
             R"(bson:"return_to_service_after" json:"return_to_service_after")"),
            (DisableHalfOpenState,
             R"(bson:"disable_half_open_state" json:"disable_half_open_state")"));
NORQ_RECORD_EXTERN(CircuitBreakerMeta)

// A pattern to match a request value against, with its compiled form kept
// beside it once Init has run. The compiled form is unexported in the
// gateways' record, so no serialised form carries it.
struct StringRegexMap {
  // Read only when Init runs. Changing it afterwards leaves the compiled pattern as it was until
  // Init is called again.
  std::string MatchPattern;
  // Read at each submatch call, so a change takes effect without another Init. Check ignores it
  // and returns the plain match.
  bool Reverse = false;

  // No pattern and not reversed.
  bool Empty() const;
  // Compiles MatchPattern through the shared pattern cache and keeps the
  // result (nothing on failure, which is logged and returned).
  base::Error Init();
  // The leftmost match of the compiled pattern in value; "" when nothing is
  // compiled or nothing matches.
  std::string Check(std::string_view value) const;
  // The whole match and its groups; matched is "has a match" exclusive-or
  // Reverse. With nothing compiled: (false, nil).
  std::pair<bool, Slice<std::string>> FindStringSubmatch(std::string_view value) const;
  // Up to n matches (all when n < 0), each with its groups; matched as above.
  std::pair<bool, Slice<Slice<std::string>>> FindAllStringSubmatch(std::string_view value,
                                                                   GoInt n) const;

 private:
  // Null in a record that was just decoded, because the description below does not list it; Init
  // has to run before the matching methods can find anything. Copies of the record share the
  // compiled object.
  std::shared_ptr<const regexp::Regexp> matchRegex;
};
NORQ_RECORD(StringRegexMap, "apidef", (MatchPattern, R"(bson:"match_rx" json:"match_rx")"),
            (Reverse, R"(bson:"reverse" json:"reverse")"));
NORQ_RECORD_EXTERN(StringRegexMap)

struct RoutingTriggerOptions {
  // Each value in these five maps, like PayloadMatches, has its own compiled pattern. Init must
  // therefore be called on each one; no method here does it for the whole set.
  Map<std::string, StringRegexMap> HeaderMatches;
  Map<std::string, StringRegexMap> QueryValMatches;
  Map<std::string, StringRegexMap> PathPartMatches;
  Map<std::string, StringRegexMap> SessionMetaMatches;
  Map<std::string, StringRegexMap> RequestContextMatches;
  // A single pattern and not a map, written even when unset. StringRegexMap::Empty() tells the
  // unset case apart: no pattern and no Reverse.
  StringRegexMap PayloadMatches;
};
NORQ_RECORD(RoutingTriggerOptions, "apidef",
            (HeaderMatches, R"(bson:"header_matches" json:"header_matches")"),
            (QueryValMatches, R"(bson:"query_val_matches" json:"query_val_matches")"),
            (PathPartMatches, R"(bson:"path_part_matches" json:"path_part_matches")"),
            (SessionMetaMatches, R"(bson:"session_meta_matches" json:"session_meta_matches")"),
            (RequestContextMatches,
             R"(bson:"request_context_matches" json:"request_context_matches")"),
            (PayloadMatches, R"(bson:"payload_matches" json:"payload_matches")"));
NORQ_RECORD_EXTERN(RoutingTriggerOptions)

struct RoutingTrigger {
  RoutingTriggerOnType On;
  RoutingTriggerOptions Options;
  // Belongs to this trigger alone; URLRewriteMeta has a member and key of the same name one level
  // up.
  std::string RewriteTo;
};
NORQ_RECORD(RoutingTrigger, "apidef", (On, R"(bson:"on" json:"on")"),
            (Options, R"(bson:"options" json:"options")"),
            (RewriteTo, R"(bson:"rewrite_to" json:"rewrite_to")"));
NORQ_RECORD_EXTERN(RoutingTrigger)

struct URLRewriteMeta {
  bool Disabled = false;
  std::string Path;
  std::string Method;
  // A plain string stored as "match_pattern", unlike the member of the same name in
  // StringRegexMap, which is stored as "match_rx" and comes with Reverse and Init.
  std::string MatchPattern;
  std::string RewriteTo;
  // A list, so the order of the triggers is kept in the encoded forms.
  Slice<RoutingTrigger> Triggers;
  // The gateway's cache of the compiled MatchPattern; never stored or sent.
  std::shared_ptr<const regexp::Regexp> MatchRegexp;
};
// MatchRegexp has no entry here, which keeps it out of the encoded forms. ValidatePathMeta reaches
// the same result for SchemaCache with an entry whose keys are "-".
NORQ_RECORD(URLRewriteMeta, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"),
            (Path, R"(bson:"path" json:"path")"), (Method, R"(bson:"method" json:"method")"),
            (MatchPattern, R"(bson:"match_pattern" json:"match_pattern")"),
            (RewriteTo, R"(bson:"rewrite_to" json:"rewrite_to")"),
            (Triggers, R"(bson:"triggers" json:"triggers")"));
NORQ_RECORD_EXTERN(URLRewriteMeta)

struct VirtualMeta {
  bool Disabled = false;
  std::string ResponseFunctionName;
  SourceMode FunctionSourceType;
  std::string FunctionSourceURI;
  std::string Path;
  std::string Method;
  bool UseSession = false;
  bool ProxyOnError = false;
};
NORQ_RECORD(VirtualMeta, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"),
            (ResponseFunctionName,
             R"(bson:"response_function_name" json:"response_function_name")"),
            (FunctionSourceType, R"(bson:"function_source_type" json:"function_source_type")"),
            (FunctionSourceURI, R"(bson:"function_source_uri" json:"function_source_uri")"),
            (Path, R"(bson:"path" json:"path")"), (Method, R"(bson:"method" json:"method")"),
            (UseSession, R"(bson:"use_session" json:"use_session")"),
            (ProxyOnError, R"(bson:"proxy_on_error" json:"proxy_on_error")"));
NORQ_RECORD_EXTERN(VirtualMeta)

struct RequestSizeMeta {
  bool Disabled = false;
  std::string Path;
  std::string Method;
  // The key is the singular "size_limit"; the list of these records in ExtendedPathsSet uses
  // "size_limits".
  int64_t SizeLimit = 0;
};
NORQ_RECORD(RequestSizeMeta, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"),
            (Path, R"(bson:"path" json:"path")"), (Method, R"(bson:"method" json:"method")"),
            (SizeLimit, R"(bson:"size_limit" json:"size_limit")"));
NORQ_RECORD_EXTERN(RequestSizeMeta)

struct MethodTransformMeta {
  bool Disabled = false;
  std::string Path;
  std::string Method;
  std::string ToMethod;
};
NORQ_RECORD(MethodTransformMeta, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"),
            (Path, R"(bson:"path" json:"path")"), (Method, R"(bson:"method" json:"method")"),
            (ToMethod, R"(bson:"to_method" json:"to_method")"));
NORQ_RECORD_EXTERN(MethodTransformMeta)

struct TrackEndpointMeta {
  // The record does not say whether its endpoint is to be tracked. That follows from the list it
  // sits in, TrackEndpoints or DoNotTrackEndpoints.
  bool Disabled = false;
  std::string Path;
  std::string Method;
};
NORQ_RECORD(TrackEndpointMeta, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"),
            (Path, R"(bson:"path" json:"path")"), (Method, R"(bson:"method" json:"method")"));
NORQ_RECORD_EXTERN(TrackEndpointMeta)

// The schema travels as an object in JSON but only as base64 of its JSON
// text ("schema_b64") in the document form; the database encoding moves it
// between the two.
struct ValidatePathMeta {
  bool Disabled = false;
  std::string Path;
  std::string Method;
  // Absent from the document form, so after reading a stored document it stays nil until
  // DecodeFromDB fills it from SchemaB64. If the base64 or the JSON in it cannot be read, it
  // remains nil.
  Map<std::string, Dynamic> Schema;
  // Set by EncodeForDB and cleared by DecodeFromDB, so the JSON form of a decoded definition
  // leaves it out. A nil Schema is stored as the base64 of the text null, "bnVsbA==", and not as
  // an empty string.
  std::string SchemaB64;
  // A schema loaded by whoever validates with it; never stored or sent.
  Dynamic SchemaCache;
  GoInt ErrorResponseCode = 0;
};
NORQ_RECORD(ValidatePathMeta, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"),
            (Path, R"(bson:"path" json:"path")"), (Method, R"(bson:"method" json:"method")"),
            (Schema, R"(bson:"-" json:"schema")"),
            (SchemaB64, R"(bson:"schema_b64" json:"schema_b64,omitempty")"),
            (SchemaCache, R"(bson:"-" json:"-")"),
            (ErrorResponseCode, R"(bson:"error_response_code" json:"error_response_code")"));
NORQ_RECORD_EXTERN(ValidatePathMeta)

struct ValidateRequestMeta {
  // Opposite in sense to the Disabled switch of the neighbouring records: a document without the
  // key leaves this validation off.
  bool Enabled = false;
  std::string Path;
  std::string Method;
  GoInt ErrorResponseCode = 0;
};
NORQ_RECORD(ValidateRequestMeta, "apidef", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Path, R"(bson:"path" json:"path")"), (Method, R"(bson:"method" json:"method")"),
            (ErrorResponseCode, R"(bson:"error_response_code" json:"error_response_code")"));
NORQ_RECORD_EXTERN(ValidateRequestMeta)

struct InternalMeta {
  bool Disabled = false;
  std::string Path;
  std::string Method;
};
NORQ_RECORD(InternalMeta, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"),
            (Path, R"(bson:"path" json:"path")"), (Method, R"(bson:"method" json:"method")"));
NORQ_RECORD_EXTERN(InternalMeta)

struct GoPluginMeta {
  bool Disabled = false;
  std::string Path;
  std::string Method;
  std::string PluginPath;
  // Stored as "func_name", not under a form of the member name.
  std::string SymbolName;
};
NORQ_RECORD(GoPluginMeta, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"),
            (Path, R"(bson:"path" json:"path")"), (Method, R"(bson:"method" json:"method")"),
            (PluginPath, R"(bson:"plugin_path" json:"plugin_path")"),
            (SymbolName, R"(bson:"func_name" json:"func_name")"));
NORQ_RECORD_EXTERN(GoPluginMeta)

struct PersistGraphQLMeta {
  std::string Path;
  std::string Method;
  std::string Operation;
  // The values are Dynamic, so they may differ in type from one variable to the next.
  Map<std::string, Dynamic> Variables;
};
NORQ_RECORD(PersistGraphQLMeta, "apidef", (Path, R"(bson:"path" json:"path")"),
            (Method, R"(bson:"method" json:"method")"),
            (Operation, R"(bson:"operation" json:"operation")"),
            (Variables, R"(bson:"variables" json:"variables")"));
NORQ_RECORD_EXTERN(PersistGraphQLMeta)

struct RateLimitMeta {
  bool Disabled = false;
  std::string Path;
  std::string Method;
  // The limit counts as valid only if this is not zero and Per is above zero. Rate 5 with Per 10
  // passes; Rate 0 with Per 10 gives kErrRateLimitRateZero; Rate 5 with Per 0 gives
  // kErrRateLimitPerInvalid.
  double Rate = 0;
  double Per = 0;

  // Why this limit does not apply, or nil when it does.
  base::Error Err() const;
  // True exactly when Err returns nil, so the two cannot disagree.
  bool Valid() const;
};
NORQ_RECORD(RateLimitMeta, "apidef", (Disabled, R"(bson:"disabled" json:"disabled")"),
            (Path, R"(bson:"path" json:"path")"), (Method, R"(bson:"method" json:"method")"),
            (Rate, R"(bson:"rate" json:"rate")"), (Per, R"(bson:"per" json:"per")"));
NORQ_RECORD_EXTERN(RateLimitMeta)

// Err and Valid of a limit that may be absent (null): absent is disabled.
base::Error Err(const RateLimitMeta* m);
// Gives false for null, which spares callers a test of their own before asking about an optional
// limit.
bool Valid(const RateLimitMeta* m);

// The texts of the other two errors begin with this one, so a search of the logs for it finds all
// three cases; only the full text tells them apart.
inline constexpr std::string_view kErrRateLimitDisabled = "rate limit disabled";
inline constexpr std::string_view kErrRateLimitPerInvalid = "rate limit disabled: per invalid";
inline constexpr std::string_view kErrRateLimitRateZero = "rate limit disabled: rate zero";

// A new list must be added in several places that have to agree: the member, its entry in the
// NORQ_RECORD below, the instance line for its record type in endpoints.cpp, and a line in Clear
// unless its contents are meant to survive.
struct ExtendedPathsSet {
  // Pairs with NORQ_RECORD_SPECIAL_MEMBERS_DEFAULT for this type in endpoints.cpp.
  NORQ_RECORD_SPECIAL_MEMBERS(ExtendedPathsSet);

  // Ignored, WhiteList and BlackList share one record type, so an entry means something only
  // through the list that holds it; moving it between lists needs no conversion.
  Slice<EndPointMeta> Ignored;
  Slice<EndPointMeta> WhiteList;
  Slice<EndPointMeta> BlackList;
  Slice<MockResponseMeta> MockResponse;
  // Bare strings stored under "cache", with no method, timeout or switch per entry.
  // AdvanceCacheConfig holds the records that carry those.
  Slice<std::string> Cached;
  Slice<CacheMeta> AdvanceCacheConfig;
  // Request and response templates use the same record type and differ only in the list, as do the
  // two jq lists and the two header lists.
  Slice<TemplateMeta> Transform;
  Slice<TemplateMeta> TransformResponse;
  Slice<TransformJQMeta> TransformJQ;
  Slice<TransformJQMeta> TransformJQResponse;
  Slice<HeaderInjectionMeta> TransformHeader;
  Slice<HeaderInjectionMeta> TransformResponseHeader;
  Slice<HardTimeoutMeta> HardTimeouts;
  Slice<CircuitBreakerMeta> CircuitBreaker;
  Slice<URLRewriteMeta> URLRewrite;
  Slice<VirtualMeta> Virtual;
  Slice<RequestSizeMeta> SizeLimit;
  Slice<MethodTransformMeta> MethodTransforms;
  Slice<TrackEndpointMeta> TrackEndpoints;
  Slice<TrackEndpointMeta> DoNotTrackEndpoints;
  // EncodeForDB and DecodeFromDB walk this list in each version to move the schemas between their
  // object and base64 forms.
  Slice<ValidatePathMeta> ValidateJSON;
  Slice<ValidateRequestMeta> ValidateRequest;
  Slice<InternalMeta> Internal;
  Slice<GoPluginMeta> GoPlugin;
  Slice<PersistGraphQLMeta> PersistGraphQL;
  Slice<RateLimitMeta> RateLimit;

  // Empties every list but TransformJQ, TransformJQResponse and
  // PersistGraphQL, as the gateways' own Clear does.
  void Clear();
};
// In JSON an empty list is left out, except for "persist_graphql" and "rate_limit", which have no
// omitempty: an empty set is written with just those two keys. The BSON form has no omitempty at
// all, so there an empty set still carries a key for each list.
NORQ_RECORD(ExtendedPathsSet, "apidef", (Ignored, R"(bson:"ignored" json:"ignored,omitempty")"),
            (WhiteList, R"(bson:"white_list" json:"white_list,omitempty")"),
            (BlackList, R"(bson:"black_list" json:"black_list,omitempty")"),
            (MockResponse, R"(bson:"mock_response" json:"mock_response,omitempty")"),
            (Cached, R"(bson:"cache" json:"cache,omitempty")"),
            (AdvanceCacheConfig,
             R"(bson:"advance_cache_config" json:"advance_cache_config,omitempty")"),
            (Transform, R"(bson:"transform" json:"transform,omitempty")"),
            (TransformResponse, R"(bson:"transform_response" json:"transform_response,omitempty")"),
            (TransformJQ, R"(bson:"transform_jq" json:"transform_jq,omitempty")"),
            (TransformJQResponse,
             R"(bson:"transform_jq_response" json:"transform_jq_response,omitempty")"),
            (TransformHeader, R"(bson:"transform_headers" json:"transform_headers,omitempty")"),
            (TransformResponseHeader,
             R"(bson:"transform_response_headers" json:"transform_response_headers,omitempty")"),
            (HardTimeouts, R"(bson:"hard_timeouts" json:"hard_timeouts,omitempty")"),
            (CircuitBreaker, R"(bson:"circuit_breakers" json:"circuit_breakers,omitempty")"),
            (URLRewrite, R"(bson:"url_rewrites" json:"url_rewrites,omitempty")"),
            (Virtual, R"(bson:"virtual" json:"virtual,omitempty")"),
            (SizeLimit, R"(bson:"size_limits" json:"size_limits,omitempty")"),
            (MethodTransforms, R"(bson:"method_transforms" json:"method_transforms,omitempty")"),
            (TrackEndpoints, R"(bson:"track_endpoints" json:"track_endpoints,omitempty")"),
            (DoNotTrackEndpoints,
             R"(bson:"do_not_track_endpoints" json:"do_not_track_endpoints,omitempty")"),
            (ValidateJSON, R"(bson:"validate_json" json:"validate_json,omitempty")"),
            (ValidateRequest, R"(bson:"validate_request" json:"validate_request,omitempty")"),
            (Internal, R"(bson:"internal" json:"internal,omitempty")"),
            (GoPlugin, R"(bson:"go_plugin" json:"go_plugin,omitempty")"),
            (PersistGraphQL, R"(bson:"persist_graphql" json:"persist_graphql")"),
            (RateLimit, R"(bson:"rate_limit" json:"rate_limit")"));
NORQ_RECORD_EXTERN(ExtendedPathsSet)

}  // namespace norq::gateway::apidef
