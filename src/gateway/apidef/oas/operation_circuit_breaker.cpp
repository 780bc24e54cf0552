/*
 * Copies an operation's breaker settings field by field between the classic entry and the
 * extension, flipping both switches each way because the classic side stores them negated:
 * DisableHalfOpenState true becomes HalfOpenStateEnabled false, and back.
 */
#include "gateway/apidef/oas/operation_circuit_breaker.h"

#include "gateway/apidef/endpoints.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(CircuitBreaker)

void CircuitBreaker::Fill(const apidef::CircuitBreakerMeta& meta) {
  Enabled = !meta.Disabled;
  Threshold = meta.ThresholdPercent;
  SampleSize = meta.Samples;
  CoolDownPeriod = meta.ReturnToServiceAfter;
  HalfOpenStateEnabled = !meta.DisableHalfOpenState;
}

void CircuitBreaker::ExtractTo(apidef::CircuitBreakerMeta* meta) const {
  meta->Disabled = !Enabled;
  meta->ThresholdPercent = Threshold;
  meta->Samples = SampleSize;
  meta->ReturnToServiceAfter = CoolDownPeriod;
  meta->DisableHalfOpenState = !HalfOpenStateEnabled;
}

}  // namespace norq::gateway::apidef::oas
