// Writing arguments into MySQL statement text.
//
// The driver speaks the text protocol and puts each argument into the
// statement as a literal, as the Go system's MySQL driver does with
// interpolateParams: text is quoted and escaped for the connection's
// utf8mb4 character set (backslash escapes, or doubled quotes when the
// server runs with NO_BACKSLASH_ESCAPES), bytes become hexadecimal
// literals, numbers and instants their plain forms. A `?` counts as a
// placeholder only outside quoted text, quoted identifiers and comments, so
// a question mark inside a literal is never replaced.
//
// Thread-safety: plain functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "sql/value.h"

namespace norq::sql::mysql {

// The number of placeholders in query.
int CountPlaceholders(std::string_view query, bool no_backslash_escapes = false);

// query with every placeholder replaced by its argument's literal; fails
// when the counts differ or a value has no literal (NaN, infinities).
base::Error Interpolate(std::string_view query, const std::vector<Value>& args,
                        bool no_backslash_escapes, std::string* out);

// The literal of one value, appended to out.
base::Error AppendLiteral(const Value& v, bool no_backslash_escapes, std::string* out);

}  // namespace norq::sql::mysql
