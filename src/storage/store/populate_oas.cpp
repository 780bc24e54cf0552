#include "storage/store/populate_oas.h"

#include <vector>

#include "models/oas_parsed_cache.h"
#include "persistent/model/dbm.h"
#include "runtime/parallel_for.h"

namespace norq::storage::store {

void StoredOASTexts::Put(const models::APIDefinition* api, std::string text) {
  std::lock_guard lock(mu_);
  texts_.insert_or_assign(api, std::move(text));
}

std::optional<std::string> StoredOASTexts::Take(const models::APIDefinition* api) {
  std::lock_guard lock(mu_);
  auto it = texts_.find(api);
  if (it == texts_.end()) return std::nullopt;
  std::string text = std::move(it->second);
  texts_.erase(it);
  return text;
}

base::Error populateOASAll(APIDefinitionList& apis, StoredOASTexts* texts) {
  std::vector<base::Error> errors(apis.size());
  runtime::Scheduler& scheduler = runtime::Scheduler::Default();
  runtime::ParallelFor(scheduler, apis.size(), scheduler.Processors(), [&](std::size_t i) {
    if (!apis[i]) return;
    std::optional<std::string> text = texts ? texts->Take(apis[i].get()) : std::nullopt;
    errors[i] = text ? apis[i]->PopulateOASFromText(std::move(*text), models::oasParsedCache())
                     : apis[i]->PopulateOAS();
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
