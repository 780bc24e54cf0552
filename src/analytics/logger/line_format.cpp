#include "analytics/logger/line_format.h"

#include "base/strconv.h"
#include "logger/text_formatter.h"

namespace norq::analytics::logger {
namespace {

std::string QuoteIfNeeded(std::string_view text) {
  return ::norq::logger::NeedsQuoting(text) ? base::Quote(text) : std::string(text);
}

}  // namespace

std::string FormatModuleLine(const base::Time& t, ::norq::logger::Level level,
                             std::string_view message, const ::norq::logger::Fields& fields) {
  std::string line = "time=";
  line += QuoteIfNeeded(t.FormatRFC3339());
  line += " level=";
  line += ::norq::logger::LevelName(level);
  if (!message.empty()) {
    line += " message=";
    line += QuoteIfNeeded(message);
  }
  for (const auto& [key, value] : fields) {
    line += ' ';
    line += key;
    line += '=';
    const std::string text = value.Text();
    line += value.IsTextual() ? QuoteIfNeeded(text) : text;
  }
  line += '\n';
  return line;
}

}  // namespace norq::analytics::logger
