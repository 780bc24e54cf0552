/*
 * Adapts the process logger's key=value line writer to the module's layout by passing "message" as
 * the message key.
 */
#include "analytics/logger/line_format.h"

#include "logger/text_formatter.h"

namespace norq::analytics::logger {

base::Error ModuleLineFormatter::Format(const ::norq::logger::Record& record,
                                        std::string* out) const {
  *out = ::norq::logger::FormatKeyValueLine(record.time.FormatRFC3339(), record.level,
                                            record.message, record.fields, "message");
  return base::Error();
}

}  // namespace norq::analytics::logger
