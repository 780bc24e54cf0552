/*
 * Re-spaces JSON text in one pass over its bytes, without building a tree. Both entry points check
 * the whole source before their first append, so the loops that follow can assume well-formed
 * input and carry no error paths. Strings are stepped over with StringEnd, since a brace, comma or
 * space inside one is content and not structure.
 */
#include "encoding/json/indent.h"

#include "encoding/json/byte_scan.h"
#include "encoding/json/quick_valid.h"
#include "encoding/json/scanner.h"

namespace norq::encoding::json {

namespace {

void Newline(std::string& dst, std::string_view prefix, std::string_view indent, int depth) {
  dst.push_back('\n');
  dst.append(prefix);
  for (int i = 0; i < depth; ++i) dst.append(indent);
}

// The end of the string literal that starts at i (src[i] == '"').
size_t StringEnd(std::string_view src, size_t i) {
  const char* p = src.data();
  const char* end = p + src.size();
  const size_t n = src.size();
  for (++i; i < n; ++i) {
    i += PlainRun<false>(p + i, end);
    if (i >= n) break;
    if (p[i] == '"') return i + 1;
    // Steps onto the escaped byte, and the loop's own increment passes it, so the inner quote in
    // "a\"b" does not end the literal.
    if (p[i] == '\\') ++i;
  }
  return n;
}

// Appends the string literal lit with '<', '>', '&', U+2028 and U+2029 as
// \u escapes, copying the runs between them whole.
void AppendEscapedHTML(std::string& out, std::string_view lit) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Start of the run not yet copied; each escape flushes up to i and moves it past the replaced
  // bytes.
  size_t from = 0;
  for (size_t i = 0; i < lit.size(); ++i) {
    auto b = static_cast<unsigned char>(lit[i]);
    if (b == '<' || b == '>' || b == '&') {
      out.append(lit.substr(from, i - from));
      out += "\\u00";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
      from = i + 1;
    } else if (b == 0xE2 && i + 2 < lit.size() && static_cast<unsigned char>(lit[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(lit[i + 2]) & 0xFE) == 0xA8) {
      // In UTF-8 U+2028 is E2 80 A8 and U+2029 is E2 80 A9, so masking the low bit lets one test
      // match both.
      out.append(lit.substr(from, i - from));
      out += static_cast<unsigned char>(lit[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      from = i + 1;
    }
  }
  out.append(lit.substr(from));
}

}  // namespace

base::Error Indent(std::string* dst, std::string_view src, std::string_view prefix,
                   std::string_view indent) {
  if (base::Error err = Validate(src)) return err;
  std::string& out = *dst;
  // An opening bracket only sets this flag; the line break waits for the next token, so that an
  // empty container stays closed up as {} or [].
  bool need_indent = false;
  int depth = 0;
  // Whitespace after the value is copied, as Go's scanner hands it on.
  size_t end = src.size();
  while (end > 0 && IsSpace(src[end - 1])) --end;
  size_t i = 0;
  while (i < src.size()) {
    char c = src[i];
    if (i >= end) {
      out.push_back(c);
      ++i;
      continue;
    }
    if (IsSpace(c)) {
      ++i;
      continue;
    }
    // For [1], the '1' raises depth to 1 and breaks the line, and ']' later lowers it to 0 and
    // breaks again.
    if (need_indent && c != '}' && c != ']') {
      need_indent = false;
      ++depth;
      Newline(out, prefix, indent, depth);
    }
    switch (c) {
      case '"': {
        size_t e = StringEnd(src, i);
        out.append(src.substr(i, e - i));
        i = e;
        continue;
      }
      case '{':
      case '[':
        need_indent = true;
        out.push_back(c);
        break;
      case ',':
        out.push_back(c);
        Newline(out, prefix, indent, depth);
        break;
      case ':':
        out.push_back(c);
        out.push_back(' ');
        break;
      case '}':
      case ']':
        // Still set means the container was empty: depth was never raised for it, so it must not
        // be lowered.
        if (need_indent) {
          need_indent = false;
        } else {
          --depth;
          Newline(out, prefix, indent, depth);
        }
        out.push_back(c);
        break;
      default:
        out.push_back(c);
    }
    ++i;
  }
  return base::Error();
}

base::Error Compact(std::string* dst, std::string_view src, bool escape_html) {
  // A refusal here is not final: Validate decides, and supplies the error.
  if (!QuickValid(src)) {
    if (base::Error err = Validate(src)) return err;
  }
  std::string& out = *dst;
  // Enough unless escaping lengthens the text; one '<' grows to six bytes.
  out.reserve(out.size() + src.size());
  const size_t n = src.size();
  size_t i = 0;
  while (i < n) {
    // The bytes up to the next string or white space go as they are.
    size_t run = i;
    while (run < n && src[run] != '"' && !IsSpace(src[run])) ++run;
    out.append(src.substr(i, run - i));
    i = run;
    if (i >= n) break;
    if (src[i] != '"') {
      ++i;
      continue;
    }
    size_t e = StringEnd(src, i);
    if (escape_html) {
      AppendEscapedHTML(out, src.substr(i, e - i));
    } else {
      out.append(src.substr(i, e - i));
    }
    i = e;
  }
  return base::Error();
}

}  // namespace norq::encoding::json
