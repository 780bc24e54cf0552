#include "storage/store/populate_oas.h"

#include <vector>

#include "persistent/model/dbm.h"
#include "runtime/parallel_for.h"

namespace norq::storage::store {

base::Error populateOASAll(APIDefinitionList& apis) {
  std::vector<base::Error> errors(apis.size());
  runtime::Scheduler& scheduler = runtime::Scheduler::Default();
  runtime::ParallelFor(scheduler, apis.size(), scheduler.Processors(), [&](std::size_t i) {
    if (!apis[i]) return;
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
