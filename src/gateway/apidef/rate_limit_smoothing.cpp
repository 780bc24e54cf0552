/*
 * Judges smoothing settings in a fixed order (enabled, step, delay, threshold, trigger) and
 * reports the first failure. Valid is just the negation of Err, so the two cannot disagree.
 */
#include "gateway/apidef/rate_limit_smoothing.h"

#include <string>

namespace norq::gateway::apidef {

NORQ_RECORD_INSTANCE(RateLimitSmoothing)

namespace {

// Built on first use and then shared; Err returns a copy of it.
const base::Error& Disabled() {
  static const base::Error err = base::New("rate limit smoothing disabled");
  return err;
}

base::Error Invalid(const char* what) {
  return base::New(std::string("rate limit smoothing disabled: ") + what + " invalid");
}

}  // namespace

base::Error Err(const RateLimitSmoothing* s) {
  // Null is tested first so that Enabled is not read through a null pointer.
  if (s == nullptr || !s->Enabled) return Disabled();
  if (s->Step <= 0) return Invalid("step");
  if (s->Delay <= 0) return Invalid("delay");
  if (s->Threshold <= 0) return Invalid("threshold");
  // Written as Go compares: a NaN trigger is not "0 or below" and passes.
  if (s->Trigger <= 0) return Invalid("trigger");
  return base::Error();
}

bool Valid(const RateLimitSmoothing* s) { return !Err(s); }

bool IsZero(const RateLimitSmoothing* s) { return s == nullptr || s->IsZero(); }

}  // namespace norq::gateway::apidef
