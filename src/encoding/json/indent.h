// json.Indent and json.Compact: re-spacing a document without changing
// its meaning, as encoding/json does it (MarshalIndent is Marshal then
// Indent, so the first line carries no prefix).
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace norq::encoding::json {

// Appends src indented to *dst; a SyntaxError leaves *dst as it was.
base::Error Indent(std::string* dst, std::string_view src, std::string_view prefix,
                   std::string_view indent);

// Appends src without insignificant whitespace to *dst; with escape_html,
// '<', '>', '&', U+2028 and U+2029 inside strings become \u escapes.
base::Error Compact(std::string* dst, std::string_view src, bool escape_html = false);

}  // namespace norq::encoding::json
