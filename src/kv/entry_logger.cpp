/*
 * Sends each report to the logger at its own level, after With has attached the report's fields.
 */
#include "kv/entry_logger.h"

namespace norq::kv {

logger::Entry EntryLogger::With(const LogFields& fields) const {
  logger::Entry e = base_;
  // WithField returns a new entry, so base_ never gathers fields from earlier reports.
  for (const auto& [key, value] : fields) e = e.WithField(key, value);
  return e;
}

void EntryLogger::Debug(const std::string& msg, const LogFields& fields) {
  With(fields).Log(logger::Level::kDebug, msg);
}

void EntryLogger::Error(const std::string& msg, const LogFields& fields) {
  With(fields).Log(logger::Level::kError, msg);
}

void EntryLogger::Warn(const std::string& msg, const LogFields& fields) {
  With(fields).Log(logger::Level::kWarn, msg);
}

}  // namespace norq::kv
