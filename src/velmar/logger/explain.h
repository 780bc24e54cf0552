// ExplainSQL: an SQL text with its bind values written in, for log lines.
//
// Thread-safety: pure function.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "reflect/dynamic.h"

namespace re2 {
class RE2;
}  // namespace re2

namespace norq::velmar::logger {

// numericPlaceholder: null for "?" placeholders, else a pattern whose first
// group captures a placeholder's number ("\$(\d+)").
std::string ExplainSQL(std::string_view sql, const re2::RE2* numericPlaceholder,
                       std::string_view escaper, const std::vector<reflect::Dynamic>& values);

}  // namespace norq::velmar::logger
