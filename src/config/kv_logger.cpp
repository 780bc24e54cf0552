/*
 * Passes reports of the secret-reference layer on to the process logger. The public methods only
 * choose the level; Write copies the fields into the logger's own container and makes one logger
 * call per report.
 */
#include "config/kv_logger.h"

namespace norq::config {

void kvLogger::Debug(const std::string& msg, const kv::LogFields& fields) {
  Write(logger::Level::kDebug, msg, fields);
}

void kvLogger::Error(const std::string& msg, const kv::LogFields& fields) {
  Write(logger::Level::kError, msg, fields);
}

void kvLogger::Warn(const std::string& msg, const kv::LogFields& fields) {
  Write(logger::Level::kWarn, msg, fields);
}

void kvLogger::Write(logger::Level level, const std::string& msg,
                     const kv::LogFields& fields) const {
  logger::Fields out;
  for (const auto& [key, value] : fields) out.emplace(key, value);
  log_.Write(level, msg, out);
}

}  // namespace norq::config
