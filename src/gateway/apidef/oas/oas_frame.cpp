/*
 * Defines the replaceable drop test, whose default forwards to apidef::IsZero and keeps no state.
 */
#include "gateway/apidef/oas/oas_frame.h"

#include "gateway/apidef/is_zero.h"

namespace norq::gateway::apidef::oas {

ShouldOmitFunc ShouldOmit = [](const reflect::TypeInfo& type, const void* value) {
  return apidef::IsZero(type, value);
};

}  // namespace norq::gateway::apidef::oas
