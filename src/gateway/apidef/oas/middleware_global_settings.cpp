/*
 * Converts the size limit, context variables and endpoint case switch between the classic
 * definition and their section records. Fill reads the main version and falls back to a disabled
 * record when there is none. ExtractTo writes through ensureMainVersion, so it has a version to
 * write to.
 */
#include "gateway/apidef/oas/middleware_global_settings.h"

#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/oas/main_version.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(GlobalRequestSizeLimit)
NORQ_RECORD_INSTANCE(ContextVariables)
NORQ_RECORD_INSTANCE(IgnoreCase)

void GlobalRequestSizeLimit::Fill(const apidef::APIDefinition& api) {
  const apidef::VersionInfo* main = mainVersion(api);
  // Only 0 counts as no limit; a negative one is kept, so -5 with its switch on fills as Enabled
  // true, Value -5.
  if (main != nullptr && main->GlobalSizeLimit != 0) {
    Enabled = !main->GlobalSizeLimitDisabled;
    Value = main->GlobalSizeLimit;
    return;
  }
  Enabled = false;
  Value = 0;
}

void GlobalRequestSizeLimit::ExtractTo(apidef::APIDefinition* api) const {
  apidef::VersionInfo& main = ensureMainVersion(api);
  if (Value != 0) {
    main.GlobalSizeLimitDisabled = !Enabled;
    main.GlobalSizeLimit = Value;
    return;
  }
  main.GlobalSizeLimit = 0;
  main.GlobalSizeLimitDisabled = true;
}

void ContextVariables::Fill(const apidef::APIDefinition& api) { Enabled = api.EnableContextVars; }

void ContextVariables::ExtractTo(apidef::APIDefinition* api) const {
  api->EnableContextVars = Enabled;
}

void IgnoreCase::Fill(const apidef::APIDefinition& api) {
  const apidef::VersionInfo* main = mainVersion(api);
  Enabled = main != nullptr && main->IgnoreEndpointCase;
}

void IgnoreCase::ExtractTo(apidef::APIDefinition* api) const {
  ensureMainVersion(api).IgnoreEndpointCase = Enabled;
}

}  // namespace norq::gateway::apidef::oas
