/*
 * Converts the API-wide and per-operation limits between the classic floating-point fields and
 * whole numbers. Both Fill methods share fillLimit.
 */
#include "gateway/apidef/oas/upstream_rate_limit.h"

#include <cmath>

#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/oas/duration_seconds.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(RateLimit)
NORQ_RECORD_INSTANCE(RateLimitEndpoint)

namespace {

// Go's int(f) truncates toward zero; NaN and out-of-range values, which a
// conversion in Go leaves implementation-defined, become 0 here.
reflect::GoInt truncate(double f) {
  // The bound lies just below 2^63, about 9.22e18. Converting a double that does not fit is
  // undefined in C++, so the test must come before the cast.
  if (!std::isfinite(f) || f >= 9.2e18 || f <= -9.2e18) return 0;
  return reflect::GoInt(f);
}

// A template because the two records have the same fields but no common base.
template <class Limit>
void fillLimit(Limit& l, bool disabled, double rate, double per) {
  l.Enabled = !disabled;
  l.Rate = truncate(rate);
  // Fractions go before the duration is built: 1.5 gives one second, 0.5 gives zero.
  l.Per = durationFromSeconds(truncate(per));
}

}  // namespace

void RateLimit::Fill(const apidef::APIDefinition& api) {
  const auto& g = api.GlobalRateLimit;
  fillLimit(*this, g.Disabled, g.Rate, g.Per);
}

void RateLimit::ExtractTo(apidef::APIDefinition* api) const {
  api->GlobalRateLimit.Disabled = !Enabled;
  api->GlobalRateLimit.Rate = double(Rate);
  api->GlobalRateLimit.Per = Per.Seconds();
}

void RateLimitEndpoint::Fill(const apidef::RateLimitMeta& meta) {
  fillLimit(*this, meta.Disabled, meta.Rate, meta.Per);
}

void RateLimitEndpoint::ExtractTo(apidef::RateLimitMeta* meta) const {
  meta->Disabled = !Enabled;
  meta->Rate = double(Rate);
  meta->Per = Per.Seconds();
}

}  // namespace norq::gateway::apidef::oas
