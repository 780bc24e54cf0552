// The global plugins of a middleware block kept as read because it failed
// to decode. The pre, post-authentication and post stages may enforce
// access, so one mistyped setting elsewhere in the block must not leave
// the API without them: each stage is read from the stored block on its
// own and extracted as a decoded block's would be.
//
// Thread-safety: reads the extension, writes only the classic record.
#pragma once

#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/oas/root.h"

namespace norq::gateway::apidef::oas {

// Nothing when the middleware block decoded. A stage whose own members do
// not decode is logged and left as the classic record holds it.
void extractUndecodedGlobalPlugins(const XVorlAPIGateway& ext, apidef::APIDefinition* api);

}  // namespace norq::gateway::apidef::oas
