/*
 * Gives the per-endpoint records their behaviour: whether a header change or a rate limit applies,
 * how a set of lists is emptied, and how a StringRegexMap compiles and matches its pattern. The
 * matching methods share the compiled pattern that Init stores, so Init must succeed first;
 * without it they report no match, even when Reverse is set. The rate-limit members pass
 * themselves to free functions, which also accept a null pointer.
 */
#include "gateway/apidef/endpoints.h"

#include <algorithm>
#include <climits>

#include "gateway/log/log.h"
#include "gateway/regexp/regexp.h"

namespace norq::gateway::apidef {

NORQ_RECORD_INSTANCE(EndpointMethodMeta)
NORQ_RECORD_INSTANCE(EndPointMeta)
NORQ_RECORD_INSTANCE(MockResponseMeta)
NORQ_RECORD_INSTANCE(CacheMeta)
NORQ_RECORD_INSTANCE(TemplateData)
NORQ_RECORD_INSTANCE(TemplateMeta)
NORQ_RECORD_INSTANCE(TransformJQMeta)
NORQ_RECORD_INSTANCE(HeaderInjectionMeta)
NORQ_RECORD_INSTANCE(HardTimeoutMeta)
NORQ_RECORD_INSTANCE(CircuitBreakerMeta)
NORQ_RECORD_INSTANCE(StringRegexMap)
NORQ_RECORD_INSTANCE(RoutingTriggerOptions)
NORQ_RECORD_INSTANCE(RoutingTrigger)
NORQ_RECORD_INSTANCE(URLRewriteMeta)
NORQ_RECORD_INSTANCE(VirtualMeta)
NORQ_RECORD_INSTANCE(RequestSizeMeta)
NORQ_RECORD_INSTANCE(MethodTransformMeta)
NORQ_RECORD_INSTANCE(TrackEndpointMeta)
NORQ_RECORD_INSTANCE(ValidatePathMeta)
NORQ_RECORD_INSTANCE(ValidateRequestMeta)
NORQ_RECORD_INSTANCE(InternalMeta)
NORQ_RECORD_INSTANCE(GoPluginMeta)
NORQ_RECORD_INSTANCE(PersistGraphQLMeta)
NORQ_RECORD_INSTANCE(RateLimitMeta)
NORQ_RECORD_INSTANCE(ExtendedPathsSet)

NORQ_RECORD_SPECIAL_MEMBERS_DEFAULT(ExtendedPathsSet);

bool HeaderInjectionMeta::Enabled() const {
  return !Disabled && (!AddHeaders.empty() || !DeleteHeaders.empty());
}

void ExtendedPathsSet::Clear() {
  // TransformJQ, TransformJQResponse and PersistGraphQL keep their contents,
  // as the gateways' Clear leaves them.
  Ignored.clear();
  WhiteList.clear();
  BlackList.clear();
  MockResponse.clear();
  Cached.clear();
  AdvanceCacheConfig.clear();
  Transform.clear();
  TransformResponse.clear();
  TransformHeader.clear();
  TransformResponseHeader.clear();
  HardTimeouts.clear();
  CircuitBreaker.clear();
  URLRewrite.clear();
  Virtual.clear();
  SizeLimit.clear();
  MethodTransforms.clear();
  TrackEndpoints.clear();
  DoNotTrackEndpoints.clear();
  ValidateJSON.clear();
  ValidateRequest.clear();
  Internal.clear();
  GoPlugin.clear();
  RateLimit.clear();
}

// The first check that fails decides the answer. A disabled limit with Per 0 reports disabled, and
// Rate 0 with Per 0 reports the invalid Per, not the zero rate.
base::Error Err(const RateLimitMeta* m) {
  // Built once, on the first call, and reused afterwards; C++ makes the initialisation of local
  // statics thread-safe.
  static const base::Error kDisabled = base::New(std::string(kErrRateLimitDisabled));
  static const base::Error kPerInvalid = base::New(std::string(kErrRateLimitPerInvalid));
  static const base::Error kRateZero = base::New(std::string(kErrRateLimitRateZero));
  // The null test must come first, as the lines below read through m.
  if (m == nullptr || m->Disabled) return kDisabled;
  if (m->Per <= 0) return kPerInvalid;
  if (m->Rate == 0) return kRateZero;
  return base::Error();
}

bool Valid(const RateLimitMeta* m) { return !Err(m); }

// The apidef:: prefix is needed: inside the class a plain Err finds this member, which takes no
// argument.
base::Error RateLimitMeta::Err() const { return apidef::Err(this); }

bool RateLimitMeta::Valid() const { return apidef::Valid(this); }

bool StringRegexMap::Empty() const { return MatchPattern.empty() && !Reverse; }

base::Error StringRegexMap::Init() {
  regexp::Regexp re;
  if (auto err = regexp::Compile(MatchPattern, &re)) {
    // Drops the result of an earlier Init, so that a failed compile does not leave the old pattern
    // matching in place of the new one.
    matchRegex.reset();
    log::log()
        .WithError(err)
        .WithField("MatchPattern", MatchPattern)
        .Error("Could not compile matchRegex for StringRegexMap");
    return err;
  }
  // Copies of this record made afterwards share the one compiled pattern, which is const and
  // therefore not changed through any of them.
  matchRegex = std::make_shared<const regexp::Regexp>(std::move(re));
  return base::Error();
}

std::string StringRegexMap::Check(std::string_view value) const {
  if (matchRegex == nullptr) return std::string();
  return matchRegex->FindString(value);
}

std::pair<bool, Slice<std::string>> StringRegexMap::FindStringSubmatch(
    std::string_view value) const {
  if (matchRegex == nullptr) return {false, Slice<std::string>()};
  std::vector<std::string> found = matchRegex->FindStringSubmatch(value);
  bool matched = !found.empty();
  Slice<std::string> match;
  if (matched) match = Slice<std::string>(std::move(found));
  // Unequal means exclusive-or. With Reverse set, a value without a match gives true and nil
  // groups, while a value that matches gives false but still returns its groups.
  return {matched != Reverse, std::move(match)};
}

std::pair<bool, Slice<Slice<std::string>>> StringRegexMap::FindAllStringSubmatch(
    std::string_view value, GoInt n) const {
  if (matchRegex == nullptr) return {false, Slice<Slice<std::string>>()};
  // Any negative n becomes -1, meaning all matches, and larger values are capped at INT_MAX so
  // that the narrowing to int keeps the value in range.
  int limit = n < 0 ? -1 : static_cast<int>(std::min<GoInt>(n, INT_MAX));
  std::vector<std::vector<std::string>> found = matchRegex->FindAllStringSubmatch(value, limit);
  bool matched = !found.empty();
  Slice<Slice<std::string>> matches;
  for (auto& m : found) matches.push_back(Slice<std::string>(std::move(m)));
  return {matched != Reverse, std::move(matches)};
}

}  // namespace norq::gateway::apidef
