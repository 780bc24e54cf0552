/*
 * Binds the one logger reference that this package's log lines use.
 */
#include "internal/storage/temporal/package_log.h"

namespace norq::internal::storage::temporal {

logger::Logger& package_log = logger::GetLogger();

}  // namespace norq::internal::storage::temporal
