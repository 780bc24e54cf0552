// loadDefaultValues: the load defaults, applied on every load to fields
// still zero after the file and the environment, and the mongo_url
// override of the analytics settings.
//
// Thread-safety: changes only the given record; logs through the process
// logger.
#pragma once

#include <string_view>

#include "config/kesp_config.h"

namespace norq::config {

inline constexpr std::string_view kTTLCappedFormat =
    "InvalidKeyCacheTTL value %d exceeds maximum %d, capping at maximum";
inline constexpr std::string_view kMongoURLOverrideMessage =
    "mongo_url is set, overriding analytics_config.type and analytics_config.connection_string";
inline constexpr std::string_view kDefaultDriverMessage =
    "no driver specified for mongo, defaulting to mongo-go";

void loadDefaultValues(KespConfig* c);

}  // namespace norq::config
