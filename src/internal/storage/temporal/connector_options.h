// The connector options of a storage manager, made from one storage section
// of the configuration ("storage" or "analytics_storage").
//
// Thread-safety: pure function; the options it returns are read-only.
#pragma once

#include <vector>

#include "config/kesp_config.h"
#include "temporal/model/option.h"

namespace norq::internal::storage::temporal {

// WithRedisConfig of the section's addresses, credentials, database, pool
// and time-out settings, then WithTLS when use_ssl or redis_use_ssl is on.
// The section's type, optimisation_max_idle and debug are not used.
std::vector<norq::temporal::model::OptionPtr> ConnectorOptions(const config::StorageConfig& cfg);

// Whether the section asks for TLS.
bool UsesTLS(const config::StorageConfig& cfg);

}  // namespace norq::internal::storage::temporal
