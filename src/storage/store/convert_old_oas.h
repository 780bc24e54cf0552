// convertOldOAS: brings OpenAPI definitions stored in the older document
// form (no "x-vorl-api-gateway" extension) to the current form, reading
// each such record again in its older shape through the store's fetch.
//
// Thread-safety: reentrant; it changes only the records of the list, which
// the caller owns.
#pragma once

#include <functional>

#include "base/error.h"
#include "models/old_api_definition.h"
#include "storage/store/store.h"

namespace norq::storage::store {

// Reads the stored record of api again as its older form.
using OldAPIFetch =
    std::function<base::Error(const models::APIDefinition& api, models::OldApiDefinition* out)>;

base::Error convertOldOAS(APIDefinitionList& apis, const OldAPIFetch& fetch);

}  // namespace norq::storage::store
