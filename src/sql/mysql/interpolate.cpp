/*
 * Replaces each placeholder in a statement with the literal text of its argument. ScanPlaceholders
 * alone decides what counts as a placeholder; CountPlaceholders and Interpolate both run it with
 * the same flag, so the count checked first equals the number of replacements made later.
 * AppendLiteral picks the literal by the type the Value holds and leaves the quoting of text to
 * AppendEscaped. The no_backslash_escapes flag must match the server's mode, or scanner and server
 * disagree on where a literal ends.
 */
#include "sql/mysql/interpolate.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace norq::sql::mysql {
namespace {

// Calls on_placeholder(pos) for each placeholder, skipping literals,
// quoted identifiers and comments.
template <class F>
void ScanPlaceholders(std::string_view q, bool no_backslash_escapes, F&& on_placeholder) {
  size_t i = 0;
  while (i < q.size()) {
    char c = q[i];
    if (c == '\'' || c == '"' || c == '`') {
      char quote = c;
      ++i;
      while (i < q.size()) {
        // A backslash hides the next character, so an escaped quote does not close the literal;
        // inside backticks it is an ordinary character.
        if (q[i] == '\\' && quote != '`' && !no_backslash_escapes && i + 1 < q.size()) {
          i += 2;
          continue;
        }
        if (q[i] == quote) {
          // A doubled quote stands for one quote inside the literal, so both are skipped and the
          // literal goes on.
          if (i + 1 < q.size() && q[i + 1] == quote) {
            i += 2;
            continue;
          }
          break;
        }
        ++i;
      }
      ++i;
    } else if (c == '#' || (c == '-' && i + 2 < q.size() && q[i + 1] == '-' &&
                            (q[i + 2] == ' ' || q[i + 2] == '\t' || q[i + 2] == '\n'))) {
      while (i < q.size() && q[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < q.size() && q[i + 1] == '*') {
      // The search starts after the opening two characters, so their star cannot also close the
      // comment; an unclosed comment swallows the rest of the query.
      size_t end = q.find("*/", i + 2);
      i = end == std::string_view::npos ? q.size() : end + 2;
    } else {
      if (c == '?') on_placeholder(i);
      ++i;
    }
  }
}

void AppendEscaped(std::string_view s, bool no_backslash_escapes, std::string* out) {
  out->push_back('\'');
  for (char c : s) {
    // In this mode the server reads a backslash as itself, so only the single quote needs care:
    // a'b becomes a''b.
    if (no_backslash_escapes) {
      if (c == '\'') out->push_back('\'');
      out->push_back(c);
      continue;
    }
    switch (c) {
      case '\0':
        *out += "\\0";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\r':
        *out += "\\r";
        break;
      case '\x1a':
        *out += "\\Z";
        break;
      case '\'':
        *out += "\\'";
        break;
      case '"':
        *out += "\\\"";
        break;
      case '\\':
        *out += "\\\\";
        break;
      default:
        out->push_back(c);
    }
  }
  out->push_back('\'');
}

}  // namespace

int CountPlaceholders(std::string_view query, bool no_backslash_escapes) {
  int n = 0;
  ScanPlaceholders(query, no_backslash_escapes, [&](size_t) { ++n; });
  return n;
}

base::Error AppendLiteral(const Value& v, bool no_backslash_escapes, std::string* out) {
  const auto& s = v.storage();
  if (v.IsNull()) {
    *out += "NULL";
  } else if (const auto* i = std::get_if<int64_t>(&s)) {
    *out += std::to_string(*i);
  } else if (const auto* u = std::get_if<uint64_t>(&s)) {
    *out += std::to_string(*u);
  } else if (const auto* d = std::get_if<double>(&s)) {
    if (!std::isfinite(*d)) {
      return base::New(fmt::format("mysql: {} has no SQL literal", v.String()));
    }
    char buf[64];
    // to_chars writes the shortest digits that read back as the same double, whatever the locale,
    // and these fit well within 64 characters.
    auto r = std::to_chars(buf, buf + sizeof buf, *d);
    out->append(buf, r.ptr);
  } else if (const auto* b = std::get_if<bool>(&s)) {
    *out += *b ? "1" : "0";
  } else if (const auto* t = std::get_if<std::string>(&s)) {
    AppendEscaped(*t, no_backslash_escapes, out);
  } else if (const auto* bytes = std::get_if<reflect::Bytes>(&s)) {
    if (bytes->empty()) {
      *out += "''";
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      *out += "X'";
      // unsigned char keeps bytes above 127 positive, as they index kHex: 0xff gives 15 and 15,
      // thus ff.
      for (unsigned char c : bytes->view()) {
        out->push_back(kHex[c >> 4]);
        out->push_back(kHex[c & 15]);
      }
      out->push_back('\'');
    }
  } else {
    // Instants keep microseconds: 120000000 ns / 1000 = 120000 selects the layout with a fraction,
    // while 999 ns gives 0 and is dropped.
    const auto& tm = std::get<base::Time>(s);
    if (tm.IsZero()) {
      *out += "'0000-00-00'";
    } else {
      // Instants are written in UTC, the driver's location.
      base::Time utc = tm.UTC();
      *out += '\'';
      *out += utc.Format(utc.Nanosecond() / 1000 != 0 ? "2006-01-02 15:04:05.000000"
                                                      : "2006-01-02 15:04:05");
      *out += '\'';
    }
  }
  return {};
}

base::Error Interpolate(std::string_view query, const std::vector<Value>& args,
                        bool no_backslash_escapes, std::string* out) {
  const int marks = CountPlaceholders(query, no_backslash_escapes);
  if (static_cast<size_t>(marks) != args.size()) {
    return base::New(fmt::format("sql: expected {} arguments, got {}", marks, args.size()));
  }
  // query must not view into out, whose text is gone from here on. A count mismatch returns
  // earlier and leaves out as it was.
  out->clear();
  out->reserve(query.size() + args.size() * 8);
  size_t from = 0;
  size_t next = 0;
  base::Error err;
  ScanPlaceholders(query, no_backslash_escapes, [&](size_t pos) {
    // The scan cannot be stopped early, so after a failure the remaining placeholders are passed
    // over and the first error is kept.
    if (err) return;
    out->append(query.substr(from, pos - from));
    err = AppendLiteral(args[next++], no_backslash_escapes, out);
    from = pos + 1;
  });
  if (err) return err;
  out->append(query.substr(from));
  return {};
}

}  // namespace norq::sql::mysql
