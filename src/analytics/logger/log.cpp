#include "analytics/logger/log.h"

#include <cctype>
#include <cstdlib>
#include <string>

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
    return l;
  }();
  return *log;
}

}  // namespace norq::analytics::logger
