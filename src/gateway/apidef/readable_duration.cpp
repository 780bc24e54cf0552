/*
 * Converts durations between nanosecond counts and quoted unit text. Reading first undoes the
 * quoting by Go's literal rules, then parses the text; only a quoting failure is returned as an
 * error, while text that is not a duration becomes 0. Writing splits the count into units, largest
 * first. The second accessors go through one float conversion and differ only in rounding.
 */
#include "gateway/apidef/readable_duration.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "base/duration.h"
#include "base/utf8.h"
#include "gateway/log/log.h"

namespace norq::gateway::apidef {

namespace {

constexpr std::string_view kParseError = "error while parsing duration";

struct Unit {
  int64_t ns;
  std::string_view name;
};
// Must stay in descending order and end with 1 ns: FormatReadableDuration takes as much as it can
// of each unit and passes the remainder on. The two escaped bytes are the UTF-8 form of the micro
// sign.
constexpr Unit kUnits[] = {
    {3600000000000LL, "h"}, {60000000000LL, "m"},  {1000000000LL, "s"},
    {1000000LL, "ms"},      {1000LL, "\xC2\xB5s"}, {1LL, "ns"},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One character of a quoted literal, as Go's strconv.UnquoteChar reads it;
// false on a syntax error. Advances *s past it.
bool UnquoteChar(std::string_view* s, char quote, std::string* out) {
  unsigned char c = (*s)[0];
  // A bare closing quote inside the body is a syntax error; it has to be escaped.
  if (c == static_cast<unsigned char>(quote) && (quote == '\'' || quote == '"')) return false;
  // Non-ASCII input is decoded and re-encoded as a whole character, so the view moves on by the
  // width decoded.
  if (c >= 0x80) {
    size_t width = 0;
    char32_t r = base::utf8::DecodeRune(*s, &width);
    base::utf8::AppendRune(out, r);
    s->remove_prefix(width);
    return true;
  }
  if (c != '\\') {
    out->push_back(char(c));
    s->remove_prefix(1);
    return true;
  }
  // A backslash with nothing after it escapes nothing.
  if (s->size() <= 1) return false;
  char e = (*s)[1];
  s->remove_prefix(2);
  switch (e) {
    case 'a':
      out->push_back('\a');
      return true;
    case 'b':
      out->push_back('\b');
      return true;
    case 'f':
      out->push_back('\f');
      return true;
    case 'n':
      out->push_back('\n');
      return true;
    case 'r':
      out->push_back('\r');
      return true;
    case 't':
      out->push_back('\t');
      return true;
    case 'v':
      out->push_back('\v');
      return true;
    case '\\':
      out->push_back('\\');
      return true;
    case '\'':
    case '"':
      // Only the quote that delimits the literal may be escaped: \' fails inside double quotes.
      if (e != quote) return false;
      out->push_back(e);
      return true;
    case 'x':
    case 'u':
    case 'U': {
      size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      if (s->size() < n) return false;
      uint32_t v = 0;
      for (size_t i = 0; i < n; ++i) {
        int d = HexDigit((*s)[i]);
        if (d < 0) return false;
        v = v << 4 | uint32_t(d);
      }
      s->remove_prefix(n);
      if (e == 'x') {
        out->push_back(char(v));
        return true;
      }
      if (!base::utf8::ValidRune(char32_t(v))) return false;
      base::utf8::AppendRune(out, char32_t(v));
      return true;
    }
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7': {
      // Octal escapes take exactly three digits: \101 gives 1, then 8, then 65, the letter A. \400
      // would be 256, which does not fit a byte and is refused.
      uint32_t v = uint32_t(e - '0');
      if (s->size() < 2) return false;
      for (size_t i = 0; i < 2; ++i) {
        char d = (*s)[i];
        if (d < '0' || d > '7') return false;
        v = v << 3 | uint32_t(d - '0');
      }
      if (v > 255) return false;
      s->remove_prefix(2);
      out->push_back(char(v));
      return true;
    }
    default:
      return false;
  }
}

// Go's strconv.Unquote: a double-quoted, back-quoted or single-quoted
// literal, or nothing on a syntax error.
std::optional<std::string> Unquote(std::string_view in) {
  if (in.size() < 2) return std::nullopt;
  char quote = in.front();
  if (quote != in.back()) return std::nullopt;
  std::string_view body = in.substr(1, in.size() - 2);
  std::string out;
  if (quote == '`') {
    if (body.find('`') != std::string_view::npos) return std::nullopt;
    for (char c : body) {
      if (c != '\r') out.push_back(c);
    }
    return out;
  }
  if (quote != '"' && quote != '\'') return std::nullopt;
  while (!body.empty()) {
    if (body[0] == '\n') return std::nullopt;
    if (!UnquoteChar(&body, quote, &out)) return std::nullopt;
    // Single quotes hold one character; whatever remains in body is rejected below.
    if (quote == '\'') break;
  }
  if (quote == '\'' && (!body.empty() || out.empty())) return std::nullopt;
  return out;
}

// Seconds as Go's float division of the nanoseconds would give them, so
// that rounding is applied to the same value.
double FloatSeconds(int64_t ns) {
  // Division truncates toward zero, so both parts keep the sign: -1500000000 gives -1 and
  // -500000000, which add up to -1.5.
  int64_t sec = ns / 1000000000;
  int64_t rem = ns % 1000000000;
  return double(sec) + double(rem) / 1e9;
}

}  // namespace

std::string FormatReadableDuration(int64_t ns) {
  if (ns == 0) return "0s";
  std::string out;
  // The magnitude as unsigned, so that the most negative value has one.
  uint64_t rest = uint64_t(ns);
  if (ns < 0) {
    out.push_back('-');
    rest = 0 - rest;
  }
  // For 90000000000 the hour quotient is 0 and is skipped, minutes give 1 with 30000000000 left,
  // and seconds give 30, making "1m30s".
  for (const Unit& u : kUnits) {
    uint64_t q = rest / uint64_t(u.ns);
    rest %= uint64_t(u.ns);
    if (q != 0) {
      out += std::to_string(q);
      out += u.name;
    }
    if (rest == 0) break;
  }
  return out;
}

base::Error ReadableDuration::MarshalJSON(std::string* out) const {
  out->push_back('"');
  out->append(FormatReadableDuration(ns));
  out->push_back('"');
  return {};
}

base::Error ReadableDuration::UnmarshalJSON(std::string_view data) {
  // data is the raw token with its quotes, so a bare 30 or null fails here and ns is left
  // untouched.
  std::optional<std::string> text = Unquote(data);
  if (!text) return base::New(std::string(kParseError));
  // An empty string means 0 and skips the parser, so nothing is logged for it.
  if (text->empty()) {
    ns = 0;
    return {};
  }
  base::Duration d;
  if (base::Error err = base::ParseDuration(*text, &d)) {
    // Stored definitions keep reading when a duration is mistyped; the line
    // lets an operator find the setting that silently became 0.
    log::log().WithField("duration", *text).WithError(err).Debug("unparsable duration read as 0");
    ns = 0;
    return {};
  }
  ns = d.Nanoseconds();
  return {};
}

// floor goes toward negative infinity, not zero: -1.5 seconds gives -2 here and -1 from
// SecondsCeil.
double ReadableDuration::Seconds() const { return std::floor(FloatSeconds(ns)); }

double ReadableDuration::SecondsCeil() const { return std::ceil(FloatSeconds(ns)); }

}  // namespace norq::gateway::apidef
