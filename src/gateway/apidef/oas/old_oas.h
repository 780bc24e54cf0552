// OldOAS: a definition document read in the older stored form, which
// lacks the gateway extension. Its one operation of its own brings it to
// the current form.
//
// Thread-safety: as T; ConvertToNewerOAS only reads the old document.
#pragma once

#include "base/error.h"
#include "gateway/apidef/oas/oas.h"
#include "openapi3/openapi3.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef::oas {

struct OldOAS : openapi3::T {
  OldOAS() = default;
  explicit OldOAS(openapi3::T doc) : openapi3::T(std::move(doc)) {}

  // The old document written by the base writer and read again by a fresh
  // loader (no external references), so it is read the way every current
  // document is; the writer's or the loader's error unchanged.
  base::Error ConvertToNewerOAS(OAS* out) const;
};
NORQ_RECORD(OldOAS, "oas");
NORQ_RECORD_EXTERN(OldOAS)

}  // namespace norq::gateway::apidef::oas
