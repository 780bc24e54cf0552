#include "gateway/log/logger.h"

#include "base/stderr.h"
#include "gateway/log/text_formatter.h"

namespace norq::gateway::log {
namespace {

base::Time LocalNow() { return base::Time::Now(); }

}  // namespace

Logger::Logger()
    : formatter_(std::make_shared<TextFormatter>()),
      output_(base::WriteToStderr),
      clock_(LocalNow) {}

bool Logger::IsLevelEnabled(Level level) const {
  return static_cast<uint32_t>(level) <= static_cast<uint32_t>(GetLevel());
}

void Logger::SetFormatter(std::shared_ptr<const Formatter> formatter) {
  std::lock_guard lock(mu_);
  formatter_ = std::move(formatter);
}

std::shared_ptr<const Formatter> Logger::GetFormatter() const {
  std::lock_guard lock(mu_);
  return formatter_;
}

void Logger::SetOutput(Output output) {
  std::lock_guard lock(mu_);
  output_ = output ? std::move(output) : Output(base::WriteToStderr);
}

void Logger::SetClock(Clock clock) {
  std::lock_guard lock(mu_);
  clock_ = clock ? std::move(clock) : Clock(LocalNow);
}

Entry Logger::WithField(std::string key, FieldValue value) const {
  return Entry(this).WithField(std::move(key), std::move(value));
}

Entry Logger::WithFields(const Fields& fields) const { return Entry(this, fields); }

Entry Logger::WithError(const base::Error& err) const { return Entry(this).WithError(err); }

void Logger::Write(Level level, std::string_view message, const Fields& fields) const {
  std::lock_guard lock(mu_);
  const Entry entry(this, fields, clock_(), level, std::string(message));
  std::string line;
  if (const base::Error err = formatter_->Format(entry, &line)) {
    output_("Failed to format log entry, " + err.Message() + "\n");
    return;
  }
  output_(line);
}

Logger& StandardLogger() {
  static Logger* const logger = new Logger();
  return *logger;
}

}  // namespace norq::gateway::log
