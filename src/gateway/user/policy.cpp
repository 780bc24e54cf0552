/*
 * Gathers a policy's own limit fields into one APILimit.
 */
#include "gateway/user/policy.h"

namespace norq::gateway::user {

NORQ_RECORD_INSTANCE(PolicyPartitions)
NORQ_RECORD_INSTANCE(GraphAccessDefinition)

user::APILimit Policy::APILimit() const {
  // The user:: prefix is needed because inside Policy the plain name means this method. Fields not
  // assigned below keep their defaults.
  user::APILimit l;
  l.RateLimit.Rate = Rate;
  l.RateLimit.Per = Per;
  l.RateLimit.Smoothing = Smoothing;
  l.ThrottleInterval = ThrottleInterval;
  l.ThrottleRetryLimit = ThrottleRetryLimit;
  l.MaxQueryDepth = MaxQueryDepth;
  l.QuotaMax = QuotaMax;
  l.QuotaRenewalRate = QuotaRenewalRate;
  return l;
}

}  // namespace norq::gateway::user
