// Formats and patterns of schema validation: the format tables (a format
// name to its validator, for strings, integers and numbers), the built-in
// pattern compiler with its \uXXXX rewrite, and the cache of compiled
// patterns that value validation reads.
//
// Patterns are RE2 expressions, unanchored unless they anchor themselves.
// The cache holds only patterns the built-in compiler made, so a pattern
// compiled by a caller's compiler is never served to a validation that uses
// another; it keeps the most recently used kCompiledPatternsCapacity
// entries.
//
// Thread-safety: the tables are filled on first use and only read
// afterwards; the cache is safe for concurrent use. Matchers are immutable.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/error.h"
#include "openapi3/validation_options.h"

namespace norq::openapi3 {

struct Schema;

template <class T>
class FormatValidator {
 public:
  virtual ~FormatValidator() = default;
  virtual base::Error Validate(const T& value) const = 0;
};

template <class T>
using FormatTable = std::map<std::string, std::shared_ptr<const FormatValidator<T>>, std::less<>>;

// "byte", "date" and "date-time".
const FormatTable<std::string>& SchemaStringFormats();
// "int32" and "int64".
const FormatTable<int64_t>& SchemaIntegerFormats();
// Empty.
const FormatTable<double>& SchemaNumberFormats();

// A text format that holds when expr matches. An expr that does not compile
// is a programming error and stops the process.
std::shared_ptr<const FormatValidator<std::string>> NewRegexpFormatValidator(
    const std::string& expr);

// The built-in compiler: RE2, after every \uXXXX (four upper-case hex
// digits) was rewritten as \x{XXXX}.
base::Error CompileBuiltinPattern(const std::string& pattern,
                                  std::shared_ptr<const RegexMatcher>* out);

inline constexpr size_t kCompiledPatternsCapacity = 4096;

// The cached matcher the built-in compiler made for pattern, or null.
std::shared_ptr<const RegexMatcher> CachedPattern(const std::string& pattern);

// Compiles s.Pattern with compiler (the built-in one when empty). Failure:
// a SchemaError with SchemaField "pattern" and Reason "cannot compile
// pattern %q: %v", the compiler's error as Origin. A pattern the built-in
// compiler made replaces the cached entry.
base::Error compilePattern(const Schema& s, const RegexCompilerFunc& compiler,
                           std::shared_ptr<const RegexMatcher>* out);

}  // namespace norq::openapi3
