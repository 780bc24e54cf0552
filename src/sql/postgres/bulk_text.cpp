/*
 * Writes single values as COPY fields or array elements at the end of the caller's string. The
 * entry points for a Value deal with NULL first, then AppendText picks the text by stored type and
 * passes what may need escaping to EscapeCopy or EscapeElement; the entry points for plain text
 * check it and escape it directly. Checks run before anything is appended, so a refused value
 * leaves the output as it was. Separators, row ends and array braces are left to the caller.
 */
#include "sql/postgres/bulk_text.h"

#include <charconv>
#include <variant>

#include "sql/postgres/types.h"

namespace norq::sql::postgres {
namespace {

template <class I>
void AppendInteger(I v, std::string* out) {
  // The longest 64-bit integers take 20 characters, sign included, so to_chars cannot run out of
  // room and its error code needs no check.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, r.ptr);
}

std::string HexBytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex = "\\x";
  hex.reserve(2 + bytes.size() * 2);
  // Unsigned, so that bytes from 0x80 up do not give a negative index. Bytes 0a ff become \x0aff.
  for (unsigned char c : bytes) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 0xf]);
  }
  return hex;
}

// Appends the text of a value that is not NULL: numbers and booleans as
// they are (they hold nothing to escape), texts, bytes and instants through
// escape.
template <class Escape>
base::Error AppendText(const Value& v, int index, std::string* out, Escape escape) {
  const auto& s = v.storage();
  if (const auto* i = std::get_if<int64_t>(&s)) {
    AppendInteger(*i, out);
  } else if (const auto* u = std::get_if<uint64_t>(&s)) {
    if (base::Error err = CheckUint64Param(*u, index)) return err;
    AppendInteger(*u, out);
  } else if (const auto* d = std::get_if<double>(&s)) {
    out->append(FormatFloat8(*d));
  } else if (const auto* b = std::get_if<bool>(&s)) {
    out->append(*b ? "true" : "false");
  } else if (const auto* t = std::get_if<std::string>(&s)) {
    if (base::Error err = CheckTextParam(*t, index)) return err;
    escape(*t, out);
  } else if (const auto* bytes = std::get_if<reflect::Bytes>(&s)) {
    // The hex form starts with a backslash, so it must be escaped too: in a COPY field \x0aff goes
    // out as \\x0aff.
    escape(HexBytes(bytes->str()), out);
  } else {
    // The last type left; std::get throws on any other, so callers must have handled NULL before.
    escape(std::get<base::Time>(s).Format(kTimestamptzLayout), out);
  }
  return {};
}

void EscapeCopy(std::string_view text, std::string* out) {
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char* esc = nullptr;
    switch (text[i]) {
      case '\\':
        esc = "\\\\";
        break;
      case '\n':
        esc = "\\n";
        break;
      case '\r':
        esc = "\\r";
        break;
      case '\t':
        esc = "\\t";
        break;
      default:
        // Continues the for loop, not the switch: ordinary characters stay in the pending run that
        // starts at from and are copied in one append.
        continue;
    }
    out->append(text.data() + from, i - from);
    out->append(esc);
    from = i + 1;
  }
  out->append(text.data() + from, text.size() - from);
}

void EscapeElement(std::string_view text, std::string* out) {
  // Quotes are written even around empty text, which keeps it an element, and keeps the text NULL
  // apart from a real NULL.
  out->push_back('"');
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"' && text[i] != '\\') continue;
    out->append(text.data() + from, i - from);
    out->push_back('\\');
    // Not i + 1 as in EscapeCopy: the character itself opens the next run and so lands right after
    // its backslash. For a"b the runs are a and "b, giving a\"b inside the quotes.
    from = i;
  }
  out->append(text.data() + from, text.size() - from);
  out->push_back('"');
}

}  // namespace

base::Error AppendCopyField(const Value& v, int index, std::string* out) {
  if (v.IsNull()) {
    // Written without escaping; a text of the same two characters gets its backslash doubled, so
    // the two cannot be confused.
    out->append("\\N");
    return {};
  }
  return AppendText(v, index, out, EscapeCopy);
}

base::Error AppendArrayElement(const Value& v, int index, std::string* out) {
  if (v.IsNull()) {
    out->append("NULL");
    return {};
  }
  return AppendText(v, index, out, EscapeElement);
}

base::Error AppendCopyText(std::string_view text, int index, std::string* out) {
  if (base::Error err = CheckTextParam(text, index)) return err;
  EscapeCopy(text, out);
  return {};
}

base::Error AppendArrayText(std::string_view text, int index, std::string* out) {
  if (base::Error err = CheckTextParam(text, index)) return err;
  EscapeElement(text, out);
  return {};
}

std::string_view ParamTypeName(const Value& v) {
  const auto& s = v.storage();
  // Both integer types share int8, so a uint64 needs the CheckUint64Param that AppendText makes.
  if (std::holds_alternative<int64_t>(s) || std::holds_alternative<uint64_t>(s)) return "int8";
  if (std::holds_alternative<double>(s)) return "float8";
  if (std::holds_alternative<bool>(s)) return "bool";
  if (std::holds_alternative<reflect::Bytes>(s)) return "bytea";
  if (std::holds_alternative<base::Time>(s)) return "timestamptz";
  return "";
}

}  // namespace norq::sql::postgres
