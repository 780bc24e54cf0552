#include "storage/store/populate_oas.h"

#include <vector>

#include "runtime/parallel_for.h"

namespace norq::storage::store {

base::Error populateOASAll(APIDefinitionList& apis) {
  std::vector<base::Error> errors(apis.size());
  runtime::Scheduler& scheduler = runtime::Scheduler::Default();
  runtime::ParallelFor(scheduler, apis.size(), scheduler.Processors(), [&](std::size_t i) {
    if (apis[i]) errors[i] = apis[i]->PopulateOAS();
  });
  for (base::Error& err : errors) {
    if (err) return base::Errorf("error populating OAS %w", err);
  }
  return {};
}

}  // namespace norq::storage::store
