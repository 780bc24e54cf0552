#include "storage/store/convert_old_oas.h"

#include <string>

#include "storage/store/mongo_store.h"

namespace norq::storage::store {

base::Error convertOldOAS(APIDefinitionList& apis, const OldAPIFetch& fetch) {
  for (reflect::Ptr<models::APIDefinition>& api : apis) {
    if (!api || !api->OAS || api->OAS->GetVorlExtension() != nullptr) continue;
    models::OldApiDefinition old;
    if (base::Error err = fetch(*api, &old)) return base::New(std::string(kRetrieveOldOAS));
    // A record with no older document has nothing to convert: it stays as
    // loaded rather than failing the organisation's whole load.
    if (!old.OAS || !old.OAS->Document()) continue;
    models::OAS converted;
    if (old.OAS->ConvertToNewerOAS(&converted)) return base::New(std::string(kConvertOldOAS));
    api->OAS = reflect::Ptr<models::OAS>::Make(std::move(converted));
  }
  return {};
}

}  // namespace norq::storage::store
