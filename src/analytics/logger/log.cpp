/*
 * Builds the module's logger on first use and hands out the same instance from then on.
 */
#include "analytics/logger/log.h"

#include <cstdlib>
#include <memory>

#include "analytics/logger/line_format.h"

namespace norq::analytics::logger {

::norq::logger::Logger& Log() {
  // The static initialiser runs once even if threads race here. The logger is never deleted, so
  // code running at process exit can still log.
  static ::norq::logger::Logger* log = [] {
    auto* l = new ::norq::logger::Logger();
    l->SetLevel(::norq::logger::LevelFromEnv(std::getenv(::norq::logger::kLogLevelEnv)));
    l->SetFormatter(std::make_shared<ModuleLineFormatter>());
    return l;
  }();
  return *log;
}

}  // namespace norq::analytics::logger
