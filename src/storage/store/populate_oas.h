// populateOASAll: loads the OpenAPI documents of a list of definitions, as
// PopulateOAS does one by one, on several processors at once: an
// organisation's documents are independent, and a cold load of a large
// organisation is otherwise one thread's work that every gateway of the
// organisation waits on.
//
// StoredOASLoads: the stored documents of a listing that were loaded while
// its rows were read, from their canonical text (APIDefinition::
// StoredOASText) rather than from OASDoc, by record, with the outcome of
// each load.
//
// Thread-safety: populateOASAll is reentrant; it changes only the records
// of the list, which the caller owns. StoredOASLoads is safe for
// concurrent use.
#pragma once

#include <mutex>
#include <optional>
#include <unordered_map>

#include "base/error.h"
#include "storage/store/store.h"

namespace norq::storage::store {

class StoredOASLoads {
 public:
  void Put(const models::APIDefinition* api, base::Error outcome);
  // The outcome of api's load, handed over once; nothing when it was not
  // loaded here.
  std::optional<base::Error> Take(const models::APIDefinition* api);

 private:
  std::mutex mu_;
  std::unordered_map<const models::APIDefinition*, base::Error> outcomes_;
};

// Populates every non-null record of apis; a record whose document loaded
// gives up its stored document (OASDoc), which nothing reads afterwards.
// Returns the failure of the first record in list order that failed, as
// "error populating OAS %w", as the loop over the list would; the records
// after it are loaded all the same. A record loaded already (in loads)
// keeps that load and its outcome.
base::Error populateOASAll(APIDefinitionList& apis, StoredOASLoads* loads = nullptr);

}  // namespace norq::storage::store
