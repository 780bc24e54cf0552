// CircuitBreaker: the breaker that takes an operation's upstream out of
// service after too many failures, and how it returns.
//
// Thread-safety: a plain value.
#pragma once

#include <cstdint>

#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct CircuitBreakerMeta;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct CircuitBreaker {
  bool Enabled = false;
  double Threshold = 0;
  int64_t SampleSize = 0;
  reflect::GoInt CoolDownPeriod = 0;
  bool HalfOpenStateEnabled = false;

  void Fill(const apidef::CircuitBreakerMeta& meta);
  void ExtractTo(apidef::CircuitBreakerMeta* meta) const;
};
NORQ_RECORD(CircuitBreaker, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Threshold, R"(bson:"threshold" json:"threshold")"),
            (SampleSize, R"(bson:"sampleSize" json:"sampleSize")"),
            (CoolDownPeriod, R"(bson:"coolDownPeriod" json:"coolDownPeriod")"),
            (HalfOpenStateEnabled, R"(bson:"halfOpenStateEnabled" json:"halfOpenStateEnabled")"));
NORQ_RECORD_EXTERN(CircuitBreaker)

}  // namespace norq::gateway::apidef::oas
