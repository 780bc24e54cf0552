// populateOASAll: loads the OpenAPI documents of a list of definitions, as
// PopulateOAS does one by one, on several processors at once: an
// organisation's documents are independent, and a cold load of a large
// organisation is otherwise one thread's work that every gateway of the
// organisation waits on.
//
// StoredOASTexts: the stored documents of a listing that were read as
// their canonical text (APIDefinition::StoredOASText) rather than into
// OASDoc, by record.
//
// Thread-safety: populateOASAll is reentrant; it changes only the records
// of the list, which the caller owns. StoredOASTexts is safe for
// concurrent use.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/error.h"
#include "storage/store/store.h"

namespace norq::storage::store {

class StoredOASTexts {
 public:
  void Put(const models::APIDefinition* api, std::string text);
  // The text stored for api, handed over once; nothing when there is none.
  std::optional<std::string> Take(const models::APIDefinition* api);

 private:
  std::mutex mu_;
  std::unordered_map<const models::APIDefinition*, std::string> texts_;
};

// Populates every non-null record of apis; a record whose document loaded
// gives up its stored document (OASDoc), which nothing reads afterwards.
// Returns the failure of the first record in list order that failed, as
// "error populating OAS %w", as the loop over the list would; the records
// after it are loaded all the same. A record with a text in texts is
// populated from that text.
base::Error populateOASAll(APIDefinitionList& apis, StoredOASTexts* texts = nullptr);

}  // namespace norq::storage::store
