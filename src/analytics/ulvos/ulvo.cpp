#include "analytics/ulvos/ulvo.h"

#include "analytics/logger/log.h"

namespace norq::analytics::ulvos {

CommonUlvoConfig::CommonUlvoConfig() : log_(&analytics::logger::Log()) {}

}  // namespace norq::analytics::ulvos
