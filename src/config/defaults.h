// GetDefaultConfig: the record written to disk when the configuration file
// cannot be read (the file defaults, as opposed to the load defaults of
// load_defaults.h).
//
// Thread-safety: a pure function.
#pragma once

#include "config/kesp_config.h"

namespace norq::config {

KespConfig GetDefaultConfig();

}  // namespace norq::config
