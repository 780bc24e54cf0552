// The gateway logger: the one structured logger that the gateway-module
// packages (API definitions, policies, the OpenAPI model, the gateway's
// configuration and storage) write through, and its start-up set-up. It
// and rawLog are named loggers of the levelled logger (gateway/log/logger.h).
//
// When the process starts, the output format is taken from VORL_LOGFORMAT,
// else VORL_GW_LOGFORMAT ("json", "legacy", anything else text), and the
// level from VORL_LOGLEVEL, else VORL_GW_LOGLEVEL ("error", "warn", "info",
// "debug"; anything else leaves info), both in any case of letters. The
// environment is read then only. This set-up is apart from the service's
// own logger (src/logger), which keeps its own format and level.
//
// Usage from other packages:
//   log::log().WithError(err).WithField("MatchPattern", p).Error("...");
//
// Thread-safety: the set-up runs during static initialisation, before
// other threads exist; afterwards the loggers may be used from any thread.
// SetupFormatter and setupGlobals are start-up (and test) operations.
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "gateway/log/field_map.h"
#include "gateway/log/json_formatter.h"
#include "gateway/log/logger.h"
#include "gateway/log/raw_formatter.h"
#include "gateway/log/text_formatter.h"
#include "logger/formatter.h"
#include "logger/level.h"
#include "logger/logger.h"

namespace norq::gateway::log {

// The name of an output format: "json", "text" or "legacy".
using Format = std::string;

inline constexpr std::string_view kFormatJSON = "json";
inline constexpr std::string_view kFormatText = "text";
inline constexpr std::string_view kFormatLegacy = "legacy";

// The gateway logger: standard error, set up from the environment at start.
logger::Logger& log();
// A second logger made like the gateway logger, with the raw formatter;
// kept for gateway code that writes pre-formatted lines.
logger::Logger& rawLog();

// The level names the environment may give: "error", "warn", "info",
// "debug".
const std::map<std::string, logger::Level, std::less<>>& logLevels();
// Message translations of the gateway module; empty.
const std::map<std::string, std::string, std::less<>>& translations();
// "msg" written as "message".
FieldMap defaultFieldMap();

// The value of the first named environment variable that is set and not
// empty, lower-cased; empty when there is none.
std::string getenv(std::initializer_list<std::string_view> names);

// Sets the gateway logger's formatter to NewFormatter(format) and, unless
// format is "legacy", the standard logger's to the same formatter.
void SetupFormatter(const Format& format);

// "json": a JSONFormatter with the default field map and RFC 3339 times at
// second precision; "legacy": a TextFormatter with times as
// "Jan 02 15:04:05" and the keys unmapped; anything else: a TextFormatter
// with the default field map and RFC 3339 times.
std::shared_ptr<const logger::Formatter> NewFormatter(const Format& format);

// The start-up configuration from the environment (see above). Runs once
// at start; tests call it again after changing the environment.
void setupGlobals();

}  // namespace norq::gateway::log
