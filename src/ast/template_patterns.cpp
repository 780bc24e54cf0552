#include "ast/template_patterns.h"

#include <re2/re2.h>

namespace norq::ast::plan {

// RE2's defaults are Go's syntax: a brace that opens no repetition is a
// literal, and "." stops at a line feed.
const re2::RE2 templateRegex("{{.*?}}");
const re2::RE2 selectorRegex(R"({{\s*\.(.*?)\s*}})");

}  // namespace norq::ast::plan
