#include "analytics/logger/log.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>

#include "analytics/logger/line_format.h"

namespace norq::analytics::logger {

using ::norq::logger::Level;

Level LevelFromEnv(const char* value) {
  if (value == nullptr) return Level::kInfo;
  std::string v(value);
  for (char& c : v) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (v == "debug") return Level::kDebug;
  if (v == "warn") return Level::kWarn;
  if (v == "error") return Level::kError;
  return Level::kInfo;
}

::norq::logger::Logger& Log() {
  static ::norq::logger::Logger* log = [] {
    auto* l = new ::norq::logger::Logger();
    l->SetLevel(LevelFromEnv(std::getenv(::norq::logger::kLogLevelEnv)));
    l->SetFormatter([](std::chrono::system_clock::time_point t, Level level,
                       std::string_view message, const ::norq::logger::Fields& fields) {
      const auto secs = std::chrono::floor<std::chrono::seconds>(t);
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t - secs).count();
      return FormatModuleLine(base::Time::Unix(secs.time_since_epoch().count(), ns).Local(), level,
                              message, fields);
    });
    return l;
  }();
  return *log;
}

}  // namespace norq::analytics::logger
