// Running an operation until it succeeds, with randomised, exponentially
// growing waits between attempts; the publish/subscribe listeners use it to
// re-subscribe for ever.
//
// Every failed attempt that will be retried writes one warn line through
// the given entry ("Operation <name> failed: <error>. Waiting <wait> before
// retry..."); a back-off that gives up writes one error line ("Backoff
// exhausted for <name>, stopping retry"). A success logs nothing. The waits
// end early when the context ends.
//
// Thread-safety: the functions keep no shared state; the operation runs on
// the calling thread.
#pragma once

#include <functional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "logger/entry.h"
#include "retry/config.h"

namespace norq::retry {

using Operation = std::function<base::Error()>;

// Returns nil once the operation succeeds, the operation's last error when
// the back-off gives up, or the context's error when it ends during a wait.
base::Error WithExponentialBackoff(const base::Context& ctx, const Config& config,
                                   const Operation& operation, const logger::Entry& log,
                                   const std::string& operation_name);

// WithExponentialBackoff with DefaultConfig and no elapsed-time limit: ends
// only on success or with the context.
base::Error RetryForever(const base::Context& ctx, const Operation& operation,
                         const logger::Entry& log, const std::string& operation_name);

}  // namespace norq::retry
