// RateLimit and APILimit: the request-rate and quota limits of one API (or
// one endpoint, JSON-RPC method or MCP primitive) inside a policy or a
// session.
//
// Both records are written with Go's omitzero rule, so their IsZero methods
// decide which keys gateways receive: a limit that holds nothing is left out
// of the access rights that carry it.
//
// Thread-safety: plain values. Copies share the smoothing record, as Go's
// copies share the pointed-to value; Clone gives a limit of its own.
#pragma once

#include <cstdint>
#include <string>

#include "base/duration.h"
#include "gateway/apidef/rate_limit_smoothing.h"
#include "reflect/describe.h"

namespace norq::gateway::user {

struct RateLimit {
  double Rate = 0;
  double Per = 0;
  reflect::Ptr<apidef::RateLimitSmoothing> Smoothing;

  // The time one request uses of the allowance: Per seconds over Rate
  // requests; 0 when either is not positive.
  base::Duration Duration() const;
  // Rate and Per are 0 (-0.0 included) and there is no smoothing record.
  bool IsZero() const;
};
NORQ_RECORD(RateLimit, "user", (Rate, R"(json:"rate,omitzero" msg:"rate")"),
            (Per, R"(json:"per,omitzero" msg:"per")"),
            (Smoothing, R"(bson:"smoothing,omitempty" json:"smoothing,omitzero")"));
NORQ_RECORD_EXTERN(RateLimit)

struct APILimit {
  // Go's embedded RateLimit: its keys appear at this record's level in
  // JSON; the document form keeps it as the sub-document "ratelimit".
  user::RateLimit RateLimit;
  double ThrottleInterval = 0;
  reflect::GoInt ThrottleRetryLimit = 0;
  reflect::GoInt MaxQueryDepth = 0;
  int64_t QuotaMax = 0;
  int64_t QuotaRenews = 0;
  int64_t QuotaRemaining = 0;
  int64_t QuotaRenewalRate = 0;
  // Which layer set the limit; never stored or sent.
  std::string SetBy;

  // A copy whose smoothing record, when present, is a record of its own.
  APILimit Clone() const;
  base::Duration Duration() const { return RateLimit.Duration(); }
  // Every number is 0 and SetBy is empty; the smoothing record is not
  // looked at.
  bool IsZero() const;
  bool IsEmpty() const { return IsZero(); }
};
NORQ_RECORD(APILimit, "user", (RateLimit, "", Embedded),
            (ThrottleInterval, R"(json:"throttle_interval,omitzero" msg:"throttle_interval")"),
            (ThrottleRetryLimit,
             R"(json:"throttle_retry_limit,omitzero" msg:"throttle_retry_limit")"),
            (MaxQueryDepth, R"(json:"max_query_depth,omitzero" msg:"max_query_depth")"),
            (QuotaMax, R"(json:"quota_max,omitzero" msg:"quota_max")"),
            (QuotaRenews, R"(json:"quota_renews,omitzero" msg:"quota_renews")"),
            (QuotaRemaining, R"(json:"quota_remaining,omitzero" msg:"quota_remaining")"),
            (QuotaRenewalRate, R"(json:"quota_renewal_rate,omitzero" msg:"quota_renewal_rate")"),
            (SetBy, R"(bson:"-" json:"-" msg:"-")"));
NORQ_RECORD_EXTERN(APILimit)

}  // namespace norq::gateway::user
