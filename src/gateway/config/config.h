// The start-up values of the gateway's configuration package: its logger
// and its default configuration. Only the settings that this system's
// start-up touches are declared; nothing here reads a gateway
// configuration file.
//
// Thread-safety: both values are built once and only read afterwards.
#pragma once

#include <string>

#include "gateway/log/log.h"
#include "reflect/describe.h"

namespace norq::gateway::config {

struct AnalyticsConfig {
  // Client addresses whose requests are not recorded.
  reflect::Slice<std::string> IgnoredIPs;
};
NORQ_RECORD(AnalyticsConfig, "config", (IgnoredIPs, ""));

struct Config {
  config::AnalyticsConfig AnalyticsConfig;
};
NORQ_RECORD(Config, "config", (AnalyticsConfig, ""));

// The default configuration; its IgnoredIPs is a present, empty list.
const Config& Default();

// The gateway logger.
::norq::logger::Logger& log();

}  // namespace norq::gateway::config
