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

#include <string>
#include <string_view>

namespace norq::encoding::json {

// Appends s as a quoted JSON string.
void AppendQuoted(std::string& out, std::string_view s, bool escape_html);

// Decodes the quoted literal lit (with its quotes; already known to be
// syntactically valid) into *out, replacing its contents.
void Unquote(std::string_view lit, std::string* out);

}  // namespace norq::encoding::json
