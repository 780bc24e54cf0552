// URLRewrite: an operation's URL rewrite: a base pattern and target, and
// triggers that test parts of the request, each with its own target.
//
// The classic form spreads a trigger's tests over one map per request
// part; the extension lists them as rules, sorted by the part's position
// in URLRewriteInputs and then by name, so a definition converts the same
// way every time. A rule whose input is none of the six has no classic
// place: ExtractTo leaves it out. Null triggers or rules, possible only in
// a decoded extension, are skipped.
//
// Thread-safety: plain values; Fill and Sort change the receiver.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/error.h"
#include "gateway/apidef/endpoints.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef::oas {

// The part of a request a rule tests.
struct URLRewriteInput : std::string {
  using std::string::string;

  // One of the six inputs (exact comparison).
  bool Valid() const;
  // The position in URLRewriteInputs, -1 when not one of them.
  int Index() const;
  // No error for the six inputs, otherwise "Invalid value for URL rewrite
  // input: <value>".
  base::Error Err() const;
};
NORQ_NAMED(URLRewriteInput, "oas", "URLRewriteInput");

inline constexpr std::string_view InputQuery = "query";
inline constexpr std::string_view InputPath = "path";
inline constexpr std::string_view InputHeader = "header";
inline constexpr std::string_view InputSessionMetadata = "sessionMetadata";
inline constexpr std::string_view InputRequestBody = "requestBody";
inline constexpr std::string_view InputRequestContext = "requestContext";

// The valid inputs in the order rules sort by.
inline constexpr std::array<std::string_view, 6> URLRewriteInputs = {
    InputQuery,           InputPath,        InputHeader,
    InputSessionMetadata, InputRequestBody, InputRequestContext};

// How a trigger's rules combine; copied unchanged both ways.
struct URLRewriteCondition : std::string {
  using std::string::string;
};
NORQ_NAMED(URLRewriteCondition, "oas", "URLRewriteCondition");

struct URLRewriteRule {
  URLRewriteInput In;
  std::string Name;
  std::string Pattern;
  bool Negate = false;
};
NORQ_RECORD(URLRewriteRule, "oas", (In, R"(bson:"in" json:"in")"),
            (Name, R"(bson:"name,omitempty" json:"name,omitempty")"),
            (Pattern, R"(bson:"pattern" json:"pattern")"),
            (Negate, R"(bson:"negate,omitempty" json:"negate,omitempty")"));
NORQ_RECORD_EXTERN(URLRewriteRule)

struct URLRewriteTrigger {
  URLRewriteCondition Condition;
  reflect::Slice<reflect::Ptr<URLRewriteRule>> Rules;
  std::string RewriteTo;
};
NORQ_RECORD(URLRewriteTrigger, "oas", (Condition, R"(bson:"condition" json:"condition")"),
            (Rules, R"(bson:"rules,omitempty" json:"rules,omitempty")"),
            (RewriteTo, R"(bson:"rewriteTo" json:"rewriteTo")"));
NORQ_RECORD_EXTERN(URLRewriteTrigger)

struct URLRewrite {
  bool Enabled = false;
  std::string Pattern;
  std::string RewriteTo;
  reflect::Slice<reflect::Ptr<URLRewriteTrigger>> Triggers;

  // The entry's path, method and compiled pattern are not read; the
  // trigger list is always replaced.
  void Fill(const apidef::URLRewriteMeta& meta);
  // Sorts the rules of every trigger; the triggers keep their order.
  void Sort();
  // The entry's path, method and compiled pattern are not touched.
  void ExtractTo(apidef::URLRewriteMeta* meta) const;

  static reflect::Slice<reflect::Ptr<URLRewriteTrigger>> fillTriggers(
      const reflect::Slice<apidef::RoutingTrigger>& triggers);
  static reflect::Slice<reflect::Ptr<URLRewriteRule>> fillRules(
      const apidef::RoutingTriggerOptions& options);
  reflect::Slice<apidef::RoutingTrigger> extractTriggers() const;
  static apidef::RoutingTriggerOptions extractTriggerOptions(
      const reflect::Slice<reflect::Ptr<URLRewriteRule>>& rules);
};
NORQ_RECORD(URLRewrite, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Pattern, R"(bson:"pattern,omitempty" json:"pattern,omitempty")"),
            (RewriteTo, R"(bson:"rewriteTo,omitempty" json:"rewriteTo,omitempty")"),
            (Triggers, R"(bson:"triggers,omitempty" json:"triggers,omitempty")"));
NORQ_RECORD_EXTERN(URLRewrite)

}  // namespace norq::gateway::apidef::oas
