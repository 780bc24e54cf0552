// writeToUlvos and GetBlurredURLs: what both database stores share when
// they feed their analytics writers and log their connection strings.
//
// Thread-safety: reentrant; the writers are used as their own contracts
// allow.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "storage/store/store.h"

namespace norq::storage::store {

// Hands records to every present (non-null) writer in order and returns
// each failure in that order; one failure never stops the next writer.
std::vector<base::Error> writeToUlvos(const base::Context& ctx, const AnalyticsBatch& records,
                                      const std::vector<ulvoWriter*>& writers);

// The addresses with any user information (everything up to and including
// the at sign before the hosts) replaced by "***:***@".
std::vector<std::string> GetBlurredURLs(const std::vector<std::string>& urls);

}  // namespace norq::storage::store
