/*
 * Gives the settings base a usable log entry from construction on, and words the common warning
 * for writers that cannot decode bodies.
 */
#include "analytics/ulvos/ulvo.h"

#include "analytics/logger/log.h"

namespace norq::analytics::ulvos {

void WarnDecodingUnsupported(const Ulvo& ulvo, bool decode, const char* what,
                             const std::string& writer) {
  if (!decode) return;
  analytics::logger::Log()
      .WithField("ulvo", ulvo.GetName())
      .Warn(std::string("Decoding ") + what + " is not supported for " + writer);
}

CommonUlvoConfig::CommonUlvoConfig() : log_(&analytics::logger::Log()) {}

}  // namespace norq::analytics::ulvos
