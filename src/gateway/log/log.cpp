/*
 * Builds the two gateway loggers on first use and configures them from the environment during
 * static initialisation. The initialiser of kSetUp calls setupGlobals, which reads the format and
 * level through getenv, turns the format into a formatter and hands it to the loggers. The loggers
 * and lookup tables are function-local statics that are never deleted, so they exist whenever
 * another static initialiser or destructor needs them.
 */
#include "gateway/log/log.h"

#include <cstdlib>

#include "base/ascii.h"

namespace norq::gateway::log {
namespace {

// Go's layout of the legacy form: "Mar 07 14:05:09", no year and no zone.
constexpr std::string_view kLegacyTimestampFormat = "Jan 02 15:04:05";

// The set-up runs once while the process starts, as soon as the package's
// loggers exist, so that the environment is read before any task logs.
const bool kSetUp = (setupGlobals(), true);

}  // namespace

logger::Logger& log() {
  static logger::Logger* const gateway = NewLogger().release();
  return *gateway;
}

logger::Logger& rawLog() {
  static logger::Logger* const raw = NewLogger().release();
  return *raw;
}

const std::map<std::string, logger::Level, std::less<>>& logLevels() {
  static const auto* const levels = new std::map<std::string, logger::Level, std::less<>>{
      {"error", logger::Level::kError},
      {"warn", logger::Level::kWarn},
      {"info", logger::Level::kInfo},
      {"debug", logger::Level::kDebug},
  };
  return *levels;
}

const std::map<std::string, std::string, std::less<>>& translations() {
  static const auto* const empty = new std::map<std::string, std::string, std::less<>>();
  return *empty;
}

FieldMap defaultFieldMap() { return NewFieldMap({{std::string(kFieldKeyMsg), "message"}}); }

std::string getenv(std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) {
    // The view need not end in a NUL, which std::getenv requires, so the name is copied into a
    // string first.
    const char* value = std::getenv(std::string(name).c_str());
    if (value != nullptr && value[0] != '\0') return base::ToLowerASCII(value);
  }
  return "";
}

std::shared_ptr<const logger::Formatter> NewFormatter(const Format& format) {
  if (format == kFormatJSON) {
    auto json = std::make_shared<JSONFormatter>();
    json->FieldMap = defaultFieldMap();
    json->TimestampFormat = std::string(base::kRFC3339);
    return json;
  }
  auto text = std::make_shared<TextFormatter>();
  if (format == kFormatLegacy) {
    text->TimestampFormat = std::string(kLegacyTimestampFormat);
  } else {
    text->FieldMap = defaultFieldMap();
    text->TimestampFormat = std::string(base::kRFC3339);
  }
  return text;
}

void SetupFormatter(const Format& format) {
  std::shared_ptr<const logger::Formatter> formatter = NewFormatter(format);
  log().SetFormatter(formatter);
  // The legacy form leaves the standard logger with the formatter it already had; the other forms
  // make both loggers share one object.
  if (format != kFormatLegacy) StandardLogger().SetFormatter(formatter);
}

void setupGlobals() {
  SetupFormatter(getenv({"VORL_LOGFORMAT", "VORL_GW_LOGFORMAT"}));
  const std::string level = getenv({"VORL_LOGLEVEL", "VORL_GW_LOGLEVEL"});
  // A name missing from the table, such as "warning" or "trace", leaves the level as it was, so a
  // repeated call keeps the level set earlier.
  if (const auto it = logLevels().find(level); it != logLevels().end()) {
    log().SetLevel(it->second);
  }
  rawLog().SetFormatter(std::make_shared<RawFormatter>());
}

}  // namespace norq::gateway::log
