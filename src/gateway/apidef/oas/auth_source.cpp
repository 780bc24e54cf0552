#include "gateway/apidef/oas/auth_source.h"

#include "gateway/apidef/upstream_auth.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(AuthSource)

void AuthSource::Fill(const apidef::AuthSource& classic) {
  Enabled = classic.Enabled;
  Name = classic.Name;
}

void AuthSource::ExtractTo(apidef::AuthSource* classic) const {
  classic->Enabled = Enabled;
  classic->Name = Name;
}

}  // namespace norq::gateway::apidef::oas
