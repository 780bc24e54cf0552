/*
 * Derives entries by copying the field map, changing the copy and building a new Entry on the same
 * logger, and hands a line to that logger when its level is enabled.
 */
#include "gateway/log/entry.h"

#include "gateway/log/logger.h"

namespace norq::gateway::log {

Entry Entry::WithField(std::string key, FieldValue value) const {
  Fields fields = fields_;
  fields.insert_or_assign(std::move(key), std::move(value));
  // Only logger and fields carry over; time, level and message return to their defaults.
  return Entry(logger_, std::move(fields));
}

Entry Entry::WithFields(const Fields& more) const {
  Fields fields = fields_;
  for (const auto& [key, value] : more) fields.insert_or_assign(key, value);
  return Entry(logger_, std::move(fields));
}

Entry Entry::WithError(const base::Error& err) const {
  return WithField(std::string(kErrorKey), err);
}

bool Entry::IsLevelEnabled(Level level) const { return logger_->IsLevelEnabled(level); }

void Entry::Log(Level level, std::string_view message) const {
  if (!IsLevelEnabled(level)) return;
  logger_->Write(level, message, fields_);
}

}  // namespace norq::gateway::log
