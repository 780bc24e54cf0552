/*
 * Converts an operation's time limit both ways, letting a non-zero exact duration decide the whole
 * seconds.
 */
#include "gateway/apidef/oas/operation_enforce_timeout.h"

#include "gateway/apidef/endpoints.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(EnforceTimeout)

void EnforceTimeout::Fill(const apidef::HardTimeoutMeta& meta) {
  Enabled = !meta.Disabled;
  if (meta.TimeoutDuration.ns != 0) {
    Duration = meta.TimeoutDuration;
    // TimeOut is ignored here: 10 beside a duration of 1500 ms gives 2.
    Value = reflect::GoInt(Duration.SecondsCeil());
  } else {
    Value = meta.TimeOut;
  }
}

void EnforceTimeout::ExtractTo(apidef::HardTimeoutMeta* meta) const {
  meta->Disabled = !Enabled;
  if (Duration.ns != 0) {
    meta->TimeoutDuration = Duration;
    meta->TimeOut = reflect::GoInt(Duration.SecondsCeil());
  } else {
    // TimeoutDuration keeps what the target already held.
    meta->TimeOut = Value;
  }
}

}  // namespace norq::gateway::apidef::oas
