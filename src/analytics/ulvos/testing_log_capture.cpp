/*
 * Points the shared analytics logger at this object's buffer from construction to destruction,
 * with one mutex guarding both the text and the exit status.
 */
#include "analytics/ulvos/testing_log_capture.h"

#include "analytics/logger/log.h"

namespace norq::analytics::ulvos::testing {

LogCapture::LogCapture() {
  auto& log = analytics::logger::Log();
  log.SetLevel(::norq::logger::Level::kDebug);
  log.SetTerminal(false);
  log.SetOutput([this](std::string_view line) {
    std::lock_guard lock(mu_);
    lines_ += line;
  });
  log.SetExitFunc([this](int status) {
    std::lock_guard lock(mu_);
    exit_status_ = status;
  });
}

LogCapture::~LogCapture() {
  // Both callbacks hold this, so they must go before the members do.
  analytics::logger::Log().SetOutput(nullptr);
  analytics::logger::Log().SetExitFunc(nullptr);
}

std::string LogCapture::Text() const {
  std::lock_guard lock(mu_);
  return lines_;
}

int LogCapture::ExitStatus() const {
  std::lock_guard lock(mu_);
  return exit_status_;
}

}  // namespace norq::analytics::ulvos::testing
