/*
 * Builds one line by clearing out and appending pairs in turn; AppendPair puts a space before each
 * pair but the first, which it recognises by out being empty.
 */
#include "gateway/log/text_formatter.h"

#include <array>

#include "base/strconv.h"
#include "logger/text_formatter.h"

namespace norq::gateway::log {
namespace {

void AppendPair(std::string* out, std::string_view key, std::string_view value, bool textual) {
  if (!out->empty()) *out += ' ';
  *out += key;
  *out += '=';
  // Values not flagged textual are written bare, whatever they contain.
  if (textual && logger::NeedsQuoting(value)) {
    *out += base::Quote(value);
  } else {
    *out += value;
  }
}

}  // namespace

base::Error TextFormatter::Format(const logger::Record& entry, std::string* out) const {
  out->clear();
  const std::array<std::string_view, 3> fixed = {FieldMap.Resolve(kFieldKeyTime),
                                                 FieldMap.Resolve(kFieldKeyLevel),
                                                 FieldMap.Resolve(kFieldKeyMsg)};
  AppendPair(out, fixed[0], entry.time.Local().Format(TimestampFormat), true);
  AppendPair(out, fixed[1], logger::LevelName(entry.level), false);
  AppendPair(out, fixed[2], entry.message, true);
  for (const auto& [key, value] : entry.fields) {
    // Fields are compared with the mapped keys: with msg mapped to message, a field message
    // becomes fields.message while a field msg keeps its name.
    const bool clash = key == fixed[0] || key == fixed[1] || key == fixed[2];
    AppendPair(out, clash ? "fields." + key : key, value.Text(), value.IsTextual());
  }
  *out += '\n';
  return base::Error();
}

}  // namespace norq::gateway::log
