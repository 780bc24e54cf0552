/*
 * Builds the default configuration on the first call and forwards log() to the gateway's shared
 * logger.
 */
#include "gateway/config/config.h"

namespace norq::gateway::config {

const Config& Default() {
  static const Config config = [] {
    Config c;
    c.AnalyticsConfig.IgnoredIPs.MakeEmpty();
    return c;
  }();
  return config;
}

::norq::logger::Logger& log() { return ::norq::gateway::log::log(); }

}  // namespace norq::gateway::config
