/*
 * Brings an older document to the current type by way of its JSON text; out is assigned only after
 * both writing and loading have succeeded.
 */
#include "gateway/apidef/oas/old_oas.h"

#include <string>

#include "base/context.h"
#include "openapi3/loader.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(OldOAS)

base::Error OldOAS::ConvertToNewerOAS(OAS* out) const {
  std::string text;
  if (auto err = openapi3::T::MarshalJSON(&text)) return err;
  openapi3::Loader loader;
  loader.Context = base::Background();
  reflect::Ptr<openapi3::T> doc;
  if (auto err = loader.LoadFromData(text, &doc)) return err;
  *out = OAS(std::move(*doc));
  return {};
}

}  // namespace norq::gateway::apidef::oas
