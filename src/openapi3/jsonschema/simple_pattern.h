// SimplePattern: a fast matcher for the plain patterns request schemas are
// full of ("^[A-Z]{2}$", "^[^@\s]+@[^@\s]+\.[a-z]{2,}$"): a sequence of
// ASCII literals and classes with quantifiers, optionally anchored.
//
// Such a pattern runs as a bit-parallel automaton (one bit per position,
// at most 63 positions), which keeps matching linear in the text, as RE2
// is, at a fraction of RE2's per-call cost. Classes may be negated and may
// hold \d \w \s \D \W \S; negated classes, "." and \S \W \D also match
// non-ASCII code points with ECMA-262's meaning. Anything else (groups,
// alternation, Unicode literals, \b, lazy quantifiers) is not a simple
// pattern and runs on RE2.
//
// Thread-safety: immutable after Compile.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace norq::openapi3::jsonschema {

class SimplePattern {
 public:
  // The matcher for an ECMA-262 pattern, or nothing when it is not simple.
  static std::optional<SimplePattern> Compile(std::string_view pattern);

  // Whether the pattern matches somewhere in text (UTF-8).
  bool Match(std::string_view text) const;

 private:
  SimplePattern() = default;
  uint64_t Step(uint64_t d, uint64_t chars) const;
  uint64_t Close(uint64_t d) const;
  uint64_t NonASCII(uint32_t cp) const;

  // Per ASCII byte, the positions whose class holds it (bit i+1 for
  // position i; bit 0 is the start state).
  std::array<uint64_t, 128> ascii_{};
  // Positions holding every non-ASCII code point, only the non-ASCII white
  // space, or all but it; and those of "." (no line terminators).
  uint64_t wide_all_ = 0;
  uint64_t wide_spaces_ = 0;
  uint64_t wide_non_spaces_ = 0;
  uint64_t no_line_end_ = 0;
  uint64_t optional_ = 0;
  // The runs of optional positions, each with the position before it, and
  // the lowest and highest bit of every run.
  uint64_t runs_ = 0;
  uint64_t run_low_ = 0;
  uint64_t run_high_ = 0;
  uint64_t loop_ = 0;
  uint64_t accept_ = 0;
  bool anchored_start_ = false;
  bool anchored_end_ = false;
};

}  // namespace norq::openapi3::jsonschema
