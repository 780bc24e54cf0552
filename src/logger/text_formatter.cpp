#include "logger/text_formatter.h"

#include <ctime>

#include "base/ascii.h"
#include "base/strconv.h"
#include "base/utf8.h"

namespace norq::logger {
namespace {

constexpr std::string_view kPrefixKey = "prefix";
constexpr std::string_view kColourReset = "\x1b[0m";

std::string_view LevelColour(Level level) {
  switch (level) {
    case Level::kDebug:
    case Level::kTrace:
      return "\x1b[37m";
    case Level::kInfo:
      return "\x1b[36m";
    case Level::kWarn:
      return "\x1b[33m";
    case Level::kError:
    case Level::kFatal:
    case Level::kPanic:
      return "\x1b[31m";
  }
  return "";
}

std::string ValueText(const FieldValue& value) {
  std::string text = value.Text();
  if (value.IsTextual() && NeedsQuoting(text)) return base::Quote(text);
  return text;
}

std::string QuoteIfNeeded(std::string_view text) {
  return NeedsQuoting(text) ? base::Quote(text) : std::string(text);
}

// C0 and C1 controls, DEL, and bytes that are no UTF-8: what a terminal
// may take as a command or a line break.
bool HasControl(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t width = 0;
    const char32_t r = base::utf8::DecodeRune(text.substr(i), &width);
    if (r < 0x20 || (r >= 0x7f && r <= 0x9f) || (r == base::utf8::kRuneError && width == 1))
      return true;
    i += width;
  }
  return false;
}

// Messages and prefixes carry text from gateways and stores. Raw, their
// control characters could forge log lines or drive the operator's
// terminal, so such a text is shown Go-quoted, as the key=value form shows
// it; any other text is printed as it is.
std::string Displayed(std::string_view text) {
  return HasControl(text) ? base::Quote(text) : std::string(text);
}

// A message that opens with "[word]" names its prefix that way.
bool SplitBracketPrefix(std::string_view message, std::string_view* prefix,
                        std::string_view* rest) {
  if (message.size() < 3 || message[0] != '[') return false;
  const size_t close = message.find(']');
  if (close == std::string_view::npos || close == 1) return false;
  const std::string_view word = message.substr(1, close - 1);
  if (word.find_first_of(" \t\r\n[") != std::string_view::npos) return false;
  *prefix = word;
  std::string_view after = message.substr(close + 1);
  while (!after.empty() && after.front() == ' ') after.remove_prefix(1);
  *rest = after;
  return true;
}

}  // namespace

std::string FormatTimestamp(const base::Time& t) {
  const std::time_t secs = static_cast<std::time_t>(t.Unix());
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[32];
  const size_t n = std::strftime(buf, sizeof buf, "%b %d %H:%M:%S", &tm);
  return std::string(buf, n);
}

bool NeedsQuoting(std::string_view text) {
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.';
    if (!plain) return true;
  }
  return false;
}

std::string FormatKeyValueLine(std::string_view timestamp, Level level, std::string_view message,
                               const Fields& fields, std::string_view message_key) {
  std::string line = "time=";
  line += QuoteIfNeeded(timestamp);
  line += " level=";
  line += LevelName(level);
  if (!message.empty()) {
    line += ' ';
    line += message_key;
    line += '=';
    line += QuoteIfNeeded(message);
  }
  for (const auto& [key, value] : fields) {
    line += ' ';
    line += key;
    line += '=';
    line += ValueText(value);
  }
  line += '\n';
  return line;
}

std::string FormatTerminalLine(std::string_view timestamp, Level level, std::string_view message,
                               const Fields& fields) {
  std::string upper = base::ToUpperASCII(LevelName(level));
  if (upper.size() < 5) upper.resize(5, ' ');

  std::string prefix;
  std::string_view text = message;
  if (const auto it = fields.find(kPrefixKey); it != fields.end()) {
    prefix = it->second.Text();
  } else {
    std::string_view word;
    if (SplitBracketPrefix(message, &word, &text)) prefix = word;
  }
  // A message logged with a trailing newline must not break the line in
  // two on the operator's screen.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);

  const std::string_view colour = LevelColour(level);
  std::string line = "[";
  line += timestamp;
  line += "] ";
  line += colour;
  line += upper;
  line += kColourReset;
  line += ' ';
  if (!prefix.empty()) {
    line += Displayed(prefix);
    line += ": ";
  }
  line += Displayed(text);
  for (const auto& [key, value] : fields) {
    if (key == kPrefixKey) continue;
    line += ' ';
    line += colour;
    line += key;
    line += kColourReset;
    line += '=';
    line += ValueText(value);
  }
  line += '\n';
  return line;
}

}  // namespace norq::logger
