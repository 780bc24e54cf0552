/*
 * Turns a rate into the time one request costs, decides which limits count as empty, and makes
 * copies that own their smoothing record.
 */
#include "gateway/user/rate_limit.h"

namespace norq::gateway::user {

NORQ_RECORD_INSTANCE(RateLimit)
NORQ_RECORD_INSTANCE(APILimit)

base::Duration RateLimit::Duration() const {
  if (Per <= 0 || Rate <= 0) return base::Duration(0);
  // Multiplying first, in doubles, matches the gateway's rounding exactly.
  return base::Duration(static_cast<int64_t>(1e9 * Per / Rate));
}

bool RateLimit::IsZero() const { return Rate == 0 && Per == 0 && !Smoothing; }

APILimit APILimit::Clone() const {
  APILimit c = *this;
  // The plain copy above still points at this limit's smoothing record, so it is replaced by a new
  // one. A null pointer stays null.
  if (RateLimit.Smoothing) {
    c.RateLimit.Smoothing = reflect::Ptr<apidef::RateLimitSmoothing>::Make(*RateLimit.Smoothing);
  }
  return c;
}

bool APILimit::IsZero() const {
  return RateLimit.Rate == 0 && RateLimit.Per == 0 && ThrottleInterval == 0 &&
         ThrottleRetryLimit == 0 && MaxQueryDepth == 0 && QuotaMax == 0 && QuotaRenews == 0 &&
         QuotaRemaining == 0 && QuotaRenewalRate == 0 && SetBy.empty();
}

}  // namespace norq::gateway::user
