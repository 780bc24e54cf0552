/*
 * Makes loggers whose exit function does nothing, which lets a fatal line return to its caller,
 * and keeps one standard logger that is never deleted.
 */
#include "gateway/log/logger.h"

#include "gateway/log/text_formatter.h"

namespace norq::gateway::log {

std::unique_ptr<logger::Logger> NewLogger() {
  auto l = std::make_unique<logger::Logger>();
  l->SetFormatter(std::make_shared<TextFormatter>());
  l->SetExitFunc([](int) {});
  return l;
}

logger::Logger& StandardLogger() {
  static logger::Logger* const standard = NewLogger().release();
  return *standard;
}

}  // namespace norq::gateway::log
