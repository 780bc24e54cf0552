/*
 * Converts URL rewrite settings between the classic form, where a trigger's tests sit in one map
 * per input plus a single payload test, and the OAS form, where they are one flat list of rules.
 * Fill goes through fillTriggers and fillRules and ends with Sort, which orders the rules by input
 * and name; ExtractTo goes through extractTriggers and extractTriggerOptions, which put the rules
 * back under their inputs. Tests with neither a pattern nor the Reverse flag, and rules with an
 * unknown input, are dropped on the way.
 */
#include "gateway/apidef/oas/url_rewrite.h"

#include <algorithm>
#include <utility>

#include "base/gofmt.h"
#include "gateway/apidef/oas/oas_frame.h"
#include "gateway/apidef/oas/paths.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(URLRewriteRule)
NORQ_RECORD_INSTANCE(URLRewriteTrigger)
NORQ_RECORD_INSTANCE(URLRewrite)

using RegexMaps = reflect::Map<std::string, apidef::StringRegexMap>;

bool URLRewriteInput::Valid() const { return Index() >= 0; }

// The position in URLRewriteInputs doubles as the sort key in Sort; -1 marks a value not in that
// list, which Valid and Err rely on.
int URLRewriteInput::Index() const {
  for (size_t i = 0; i < URLRewriteInputs.size(); ++i) {
    if (URLRewriteInputs[i] == *this) return int(i);
  }
  return -1;
}

base::Error URLRewriteInput::Err() const {
  if (Valid()) return base::Error();
  return base::Errorf("Invalid value for URL rewrite input: %s", std::string(*this));
}

namespace {

// A test counts when it has a pattern or inverts an empty one.
bool counts(const apidef::StringRegexMap& m) { return !m.MatchPattern.empty() || m.Reverse; }

reflect::Ptr<URLRewriteRule> newRule(std::string_view in, const std::string& name,
                                     const apidef::StringRegexMap& m) {
  URLRewriteRule r;
  r.In = URLRewriteInput(in.data(), in.size());
  r.Name = name;
  r.Pattern = m.MatchPattern;
  r.Negate = m.Reverse;
  return reflect::Ptr<URLRewriteRule>::Make(std::move(r));
}

apidef::StringRegexMap regexMap(const URLRewriteRule& r) {
  apidef::StringRegexMap m;
  m.MatchPattern = r.Pattern;
  m.Reverse = r.Negate;
  return m;
}

}  // namespace

reflect::Slice<reflect::Ptr<URLRewriteRule>> URLRewrite::fillRules(
    const apidef::RoutingTriggerOptions& options) {
  reflect::Slice<reflect::Ptr<URLRewriteRule>> rules;
  rules.MakeEmpty();
  // The maps are pointed to, not copied. Their order here does not decide the final order of the
  // rules, since Fill sorts afterwards.
  const std::pair<std::string_view, const RegexMaps*> maps[] = {
      {InputHeader, &options.HeaderMatches},
      {InputQuery, &options.QueryValMatches},
      {InputPath, &options.PathPartMatches},
      {InputSessionMetadata, &options.SessionMetaMatches},
      {InputRequestContext, &options.RequestContextMatches},
  };
  for (const auto& [in, m] : maps) {
    for (const auto& [name, test] : *m) {
      if (counts(test)) rules.push_back(newRule(in, name, test));
    }
  }
  // The payload is one test rather than a map, so its rule has no name.
  if (counts(options.PayloadMatches)) {
    rules.push_back(newRule(InputRequestBody, std::string(), options.PayloadMatches));
  }
  return rules;
}

reflect::Slice<reflect::Ptr<URLRewriteTrigger>> URLRewrite::fillTriggers(
    const reflect::Slice<apidef::RoutingTrigger>& triggers) {
  reflect::Slice<reflect::Ptr<URLRewriteTrigger>> out;
  out.MakeEmpty();
  for (const apidef::RoutingTrigger& t : triggers) {
    auto rules = fillRules(t.Options);
    // A trigger without a single counting test is left out whole, its RewriteTo included, so it
    // does not come back from ExtractTo.
    if (rules.empty()) continue;
    URLRewriteTrigger trigger;
    trigger.Condition = URLRewriteCondition(t.On.data(), t.On.size());
    trigger.Rules = std::move(rules);
    trigger.RewriteTo = t.RewriteTo;
    out.push_back(reflect::Ptr<URLRewriteTrigger>::Make(std::move(trigger)));
  }
  return out;
}

void URLRewrite::Fill(const apidef::URLRewriteMeta& meta) {
  Enabled = !meta.Disabled;
  Pattern = meta.MatchPattern;
  RewriteTo = meta.RewriteTo;
  Triggers = fillTriggers(meta.Triggers);
  // fillTriggers returns an empty but non-nil list; having no triggers is stored as nil.
  if (Triggers.empty()) Triggers.SetNil();
  Sort();
}

void URLRewrite::Sort() {
  for (const auto& trigger : Triggers) {
    if (!trigger) continue;
    auto& rules = trigger->Rules;
    // Null rules sort first, as inputs outside the six do; their relative
    // order is kept.
    std::stable_sort(
        rules.begin(), rules.end(),
        [](const reflect::Ptr<URLRewriteRule>& a, const reflect::Ptr<URLRewriteRule>& b) {
          // Two nulls compare as equal, since !a && b is false, which keeps the ordering strict as
          // stable_sort requires. Returning here also keeps the lines below from dereferencing a
          // null.
          if (!a || !b) return !a && b;
          const int ia = a->In.Index(), ib = b->In.Index();
          if (ia != ib) return ia < ib;
          return a->Name < b->Name;
        });
  }
}

// Rules sharing an input and a name overwrite one another, so the last stands. For the request
// body the name is ignored and a single test remains however many rules there are. A rule whose
// input matches none of the branches is skipped.
apidef::RoutingTriggerOptions URLRewrite::extractTriggerOptions(
    const reflect::Slice<reflect::Ptr<URLRewriteRule>>& rules) {
  apidef::RoutingTriggerOptions o;
  o.HeaderMatches = RegexMaps::Empty();
  o.QueryValMatches = RegexMaps::Empty();
  o.PathPartMatches = RegexMaps::Empty();
  o.SessionMetaMatches = RegexMaps::Empty();
  o.RequestContextMatches = RegexMaps::Empty();
  for (const auto& rule : rules) {
    if (!rule) continue;
    const URLRewriteInput& in = rule->In;
    if (in == InputPath) {
      o.PathPartMatches[rule->Name] = regexMap(*rule);
    } else if (in == InputQuery) {
      o.QueryValMatches[rule->Name] = regexMap(*rule);
    } else if (in == InputHeader) {
      o.HeaderMatches[rule->Name] = regexMap(*rule);
    } else if (in == InputRequestBody) {
      o.PayloadMatches = regexMap(*rule);
    } else if (in == InputRequestContext) {
      o.RequestContextMatches[rule->Name] = regexMap(*rule);
    } else if (in == InputSessionMetadata) {
      o.SessionMetaMatches[rule->Name] = regexMap(*rule);
    }
  }
  return o;
}

reflect::Slice<apidef::RoutingTrigger> URLRewrite::extractTriggers() const {
  reflect::Slice<apidef::RoutingTrigger> out;
  out.MakeEmpty();
  for (const auto& trigger : Triggers) {
    // Null triggers are skipped, but one with no rules is kept, unlike in fillTriggers.
    if (!trigger) continue;
    apidef::RoutingTrigger t;
    t.On = apidef::RoutingTriggerOnType(trigger->Condition.data(), trigger->Condition.size());
    t.Options = extractTriggerOptions(trigger->Rules);
    t.RewriteTo = trigger->RewriteTo;
    out.push_back(std::move(t));
  }
  return out;
}

void URLRewrite::ExtractTo(apidef::URLRewriteMeta* meta) const {
  meta->Disabled = !Enabled;
  meta->MatchPattern = Pattern;
  meta->RewriteTo = RewriteTo;
  meta->Triggers = extractTriggers();
  // extractTriggers starts from an empty list, so without this a rewrite with no triggers would
  // carry that rather than nil.
  if (meta->Triggers.empty()) meta->Triggers.SetNil();
}

void OAS::fillURLRewrite(const reflect::Slice<apidef::URLRewriteMeta>& list) {
  fillEachEntry(*this, list, [](Operation& op, const apidef::URLRewriteMeta& meta) {
    fillBlock(op.URLRewrite, [&](URLRewrite& b) { b.Fill(meta); });
  });
}

}  // namespace norq::gateway::apidef::oas
