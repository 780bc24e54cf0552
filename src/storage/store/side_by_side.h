// RunSideBySide: runs a store's independent writes of one batch (its
// analytics writers, the raw and aggregate steps of the intake) at once,
// so that their database round trips overlap, while the caller sees them
// as if they had run one after another in the order given: the results
// come back in that order, and so do their log lines.
//
// The first job runs on the calling thread, writing its lines as it goes.
// Each other job is handed to an idle helper thread, which holds its lines
// back (logger/held_lines.h); the caller then takes the jobs in order,
// waits for one a helper runs and puts out its lines, and runs itself, with
// its lines written at once, one that no helper has started. So a job never
// waits for a helper that is not there, and the helpers (a bounded set of
// plain threads, started on demand and kept) never hold up the caller when
// they are all busy. A job may itself call RunSideBySide.
//
// Jobs must not park their task (a helper is a plain thread; on the caller
// the database clients' waits block the thread in a blocking region, as
// always). When a job throws, the jobs after it that have not started do
// not run, every started one is waited for, and the exception is rethrown.
//
// Thread-safety: may be called from any thread, also from a job.
#pragma once

#include <functional>
#include <vector>

#include "base/error.h"

namespace norq::storage::store {

// Helper threads at most, over all callers.
inline constexpr size_t kSideBySideHelpers = 32;

std::vector<base::Error> RunSideBySide(const std::vector<std::function<base::Error()>>& jobs);

}  // namespace norq::storage::store
