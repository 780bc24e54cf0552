#include "gateway/apidef/oas/middleware.h"

#include "gateway/apidef/oas/oas_frame.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(Middleware)

void Middleware::Fill(const apidef::APIDefinition& api) {
  fillBlock(Global, [&](oas::Global& g) { g.Fill(api); });
}

void Middleware::ExtractTo(apidef::APIDefinition* api) const {
  // Global's extraction removes its singular plugin blocks: it runs on the
  // block the section points to, which stays writable behind the pointer.
  if (Global) {
    Global->ExtractTo(api);
    return;
  }
  oas::Global empty;
  empty.ExtractTo(api);
}

}  // namespace norq::gateway::apidef::oas
