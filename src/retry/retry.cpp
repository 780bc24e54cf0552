/*
 * Calls the operation in a loop on the calling thread and asks a back-off state, made afresh for
 * each call, how long to wait after each failure. RetryForever runs the same loop with fixed
 * settings.
 */
#include "retry/retry.h"

#include "retry/create_backoff.h"

namespace norq::retry {

namespace {

constexpr std::string_view kExhaustedFormat = "Backoff exhausted for %s, stopping retry";
constexpr std::string_view kRetryingFormat = "Operation %s failed: %v. Waiting %v before retry...";

}  // namespace

base::Error WithExponentialBackoff(const base::Context& ctx, const Config& config,
                                   const Operation& operation, const logger::Entry& log,
                                   const std::string& operation_name) {
  base::ExponentialBackOff backoff = createBackoff(config);
  for (;;) {
    // The context isn't checked before an attempt, so one that has already ended still gets a
    // single call, and a success then still returns nil.
    base::Error err = operation();
    if (!err) return base::Error();
    std::optional<base::Duration> wait = backoff.NextBackOff();
    if (!wait) {
      log.Errorf(kExhaustedFormat, operation_name);
      return err;
    }
    log.Warnf(kRetryingFormat, operation_name, err, *wait);
    // A true result means the context ended before the wait was over; the context's error then
    // replaces the operation's.
    if (ctx.WaitFor(*wait)) return ctx.Err();
  }
}

base::Error RetryForever(const base::Context& ctx, const Operation& operation,
                         const logger::Entry& log, const std::string& operation_name) {
  Config config = DefaultConfig();
  // Zero means no limit, so the exhausted branch isn't taken whatever DefaultConfig says.
  config.MaxElapsedTime = base::Duration(0);
  return WithExponentialBackoff(ctx, config, operation, log, operation_name);
}

}  // namespace norq::retry
