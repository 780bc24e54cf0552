// Writing and reading JSON string literals the way encoding/json does.
//
// Writing escapes '"', '\\' and control characters (\n, \r, \t, the rest as
// \u00XX), optionally '<', '>' and '&' (as \u003c, \u003e, \u0026), always
// U+2028 and U+2029, and turns invalid UTF-8 into \ufffd. Reading accepts
// every JSON escape, pairs UTF-16 surrogates, and replaces lone surrogates
// and invalid UTF-8 with U+FFFD.
//
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norq::encoding::json {

// Appends s as a quoted JSON string.
void AppendQuoted(std::string& out, std::string_view s, bool escape_html);

// s as a quoted JSON string with '<', '>' and '&' escaped, as Marshal
// writes a string.
std::string Quoted(std::string_view s);

// The most bytes the quoted form of n bytes can take: every byte may
// become a six-byte escape.
constexpr size_t QuotedMax(size_t n) { return 6 * n + 2; }

// As AppendQuoted, into dst, which has room for QuotedMax(s.size())
// bytes; returns the end of what was written.
char* WriteQuoted(char* dst, std::string_view s, bool escape_html);

// Decodes the quoted literal lit (with its quotes; already known to be
// syntactically valid) into *out, replacing its contents.
void Unquote(std::string_view lit, std::string* out);

}  // namespace norq::encoding::json
