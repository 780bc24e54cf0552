#include "storage/store/populate_oas.h"

#include <vector>

#include "models/oas_parsed_cache.h"
#include "persistent/model/dbm.h"
#include "runtime/parallel_for.h"

namespace norq::storage::store {

void StoredOASLoads::Put(const models::APIDefinition* api, base::Error outcome) {
  std::lock_guard lock(mu_);
  outcomes_.insert_or_assign(api, std::move(outcome));
}

std::optional<base::Error> StoredOASLoads::Take(const models::APIDefinition* api) {
  std::lock_guard lock(mu_);
  auto it = outcomes_.find(api);
  if (it == outcomes_.end()) return std::nullopt;
  base::Error outcome = std::move(it->second);
  outcomes_.erase(it);
  return outcome;
}

base::Error populateOASAll(APIDefinitionList& apis, StoredOASLoads* loads) {
  std::vector<base::Error> errors(apis.size());
  runtime::Scheduler& scheduler = runtime::Scheduler::Default();
  runtime::ParallelFor(scheduler, apis.size(), scheduler.Processors(), [&](std::size_t i) {
    if (!apis[i]) return;
    if (std::optional<base::Error> loaded = loads ? loads->Take(apis[i].get()) : std::nullopt) {
      errors[i] = std::move(*loaded);
      return;
    }
    errors[i] = apis[i]->PopulateOAS();
    // Once the document is loaded nothing reads its stored form again, a
    // generic tree that outweighs its text; given up at once, its memory
    // serves the next documents' models.
    if (!errors[i] && apis[i]->OAS && apis[i]->OAS->Document()) {
      apis[i]->OASDoc = persistent::model::DBM();
    }
  });
  for (base::Error& err : errors) {
    if (err) return base::Errorf("error populating OAS %w", err);
  }
  return {};
}

}  // namespace norq::storage::store
