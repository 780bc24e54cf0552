// EcmaRegexp: a schema's "pattern" (an ECMA-262 regular expression) run on
// RE2.
//
// The pattern is rewritten into RE2 syntax first: \uXXXX (surrogate pairs
// joined), \u{...}, \xHH, \cX and \0 become \x{...}; \s and \S take
// ECMA-262's Unicode white space; "." stops at every ECMA-262 line
// terminator; Unicode property names may be spelt long (\p{Letter},
// \p{Script=Greek}); (?<name>...) becomes RE2's (?P<name>...); the empty
// class [] and its complement [^] keep their meaning. What RE2 cannot run
// (look-around, back-references) fails to compile with an error that says
// so. Matching is a search anywhere in the text, as ECMA-262's test() does.
// Plain patterns skip RE2 altogether (simple_pattern.h).
//
// Thread-safety: immutable after Compile; Match may be called from any
// thread at the same time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "openapi3/jsonschema/simple_pattern.h"

namespace re2 {
class RE2;
}

namespace norq::openapi3::jsonschema {

class EcmaRegexp {
 public:
  // Compiles pattern; on failure *err is set and null returned.
  static std::shared_ptr<const EcmaRegexp> Compile(std::string_view pattern, base::Error* err);

  // The RE2 form of an ECMA-262 pattern; an error when the pattern uses a
  // construct RE2 has no equivalent for.
  static base::Error Translate(std::string_view pattern, std::string* out);

  explicit EcmaRegexp(std::unique_ptr<re2::RE2> re);
  explicit EcmaRegexp(SimplePattern simple);
  ~EcmaRegexp();
  EcmaRegexp(const EcmaRegexp&) = delete;
  EcmaRegexp& operator=(const EcmaRegexp&) = delete;

  // Whether the expression matches somewhere in text (UTF-8).
  bool Match(std::string_view text) const;

 private:
  std::optional<SimplePattern> simple_;
  std::unique_ptr<re2::RE2> re_;
};

}  // namespace norq::openapi3::jsonschema
