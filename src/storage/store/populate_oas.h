// populateOASAll: loads the OpenAPI documents of a list of definitions, as
// PopulateOAS does one by one, on several processors at once: an
// organisation's documents are independent, and a cold load of a large
// organisation is otherwise one thread's work that every gateway of the
// organisation waits on.
//
// Thread-safety: reentrant; it changes only the records of the list, which
// the caller owns.
#pragma once

#include "base/error.h"
#include "storage/store/store.h"

namespace norq::storage::store {

// Populates every non-null record of apis; a record whose document loaded
// gives up its stored document (OASDoc), which nothing reads afterwards.
// Returns the failure of the first record in list order that failed, as
// "error populating OAS %w", as the loop over the list would; the records
// after it are loaded all the same.
base::Error populateOASAll(APIDefinitionList& apis);

}  // namespace norq::storage::store
