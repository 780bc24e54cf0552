// GetDefaultConfig: the record written to disk when the configuration file
// cannot be read (the file defaults, as opposed to the load defaults of
// load_defaults.h).
//
// Thread-safety: a pure function.
#pragma once

#include "config/kesp_config.h"

namespace norq::config {

// Defaults that both the default record and the load defaults use.
inline constexpr GoInt kDefaultListenPort = 9090;
inline constexpr GoInt kDefaultHTTPPort = 8181;
inline constexpr GoInt kDefaultCacheRenewalPeriod = 10;
inline constexpr GoInt kDefaultOrgCacheMinutes = 60;

KespConfig GetDefaultConfig();

}  // namespace norq::config
