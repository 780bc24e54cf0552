// Expression: a compiled regular expression that matches as Go's regexp
// package does, built on RE2.
//
// RE2's defaults already are Go's syntax (Perl classes, non-greedy
// operators, flags, \A \z, Unicode groups, ^ and $ at the ends of the text
// only). What differs is reproduced here: Go rejects \C; Go decodes invalid
// UTF-8 in the searched text as one U+FFFD per byte, where RE2 matches no
// character class against such bytes; Go only tries matches at rune
// boundaries, where an empty-width assertion in RE2 may succeed inside a
// multi-byte rune; and Go's compile failures read "error parsing regexp:
// <what>: `<where>`".
//
// The operations here are the engine primitives the Regexp wrapper builds
// its Go methods on: one match from a position, Go's iteration over all
// matches and its replacement loop, and $-expansion.
//
// Thread-safety: immutable after Compile; every method may be called from
// any thread at the same time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace re2 {
class RE2;
}

namespace norq::gateway::regexp {

class Expression {
 public:
  enum class Syntax {
    kPerl,   // Go's Compile
    kPOSIX,  // Go's CompilePOSIX: POSIX ERE syntax, always leftmost-longest
  };

  // Compiles expr; longest asks for leftmost-longest matching.
  static base::Error Compile(std::string_view expr, Syntax syntax, bool longest,
                             std::shared_ptr<const Expression>* out);

  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;
  ~Expression();

  const std::string& String() const { return expr_; }
  Syntax syntax() const { return syntax_; }
  bool longest() const { return longest_; }
  // Two characters naming the matching rules (syntax and longest), for
  // keys of cached results: the same text compiled under other rules can
  // match differently.
  std::string_view Mode() const;

  int NumSubexp() const { return num_subexp_; }
  // Index 0 is the whole match and always "".
  const std::vector<std::string>& SubexpNames() const { return subexp_names_; }
  int SubexpIndex(std::string_view name) const;
  std::pair<std::string, bool> LiteralPrefix() const;

  // Whether any match exists in s.
  bool MatchAny(std::string_view s) const;

  // The leftmost match in s starting at pos or later, as Go's doExecute:
  // 2*ncap positions (whole match first, then groups; -1 where a group did
  // not take part), or an empty vector for no match. ncap is capped at
  // NumSubexp()+1.
  std::vector<int> Execute(std::string_view s, int pos, int ncap) const;

  // Go's allMatches: up to n matches (all when n < 0), each with every
  // group, skipping an empty match right after a previous match.
  void AllMatches(std::string_view s, int n,
                  const std::function<void(const std::vector<int>&)>& deliver) const;

  // Go's replaceAll: src with each match m (nmatch/2 groups) replaced by
  // what repl appends to the output; an empty match right after a match is
  // not replaced.
  std::string ReplaceAll(
      std::string_view src, int nmatch,
      const std::function<void(std::string*, const std::vector<int>&)>& repl) const;

  // Go's expand: appends tmpl to dst with $1, ${1}, $name, ${name} taken
  // from src at match ($$ is $; an unknown or unmatched group is empty; a
  // malformed reference is kept as text).
  void Expand(std::string* dst, std::string_view tmpl, std::string_view src,
              const std::vector<int>& match) const;

 private:
  class Subject;

  Expression() = default;
  bool MatchAt(const Subject& subject, int pos, int ncap, std::vector<int>* m) const;

  std::string expr_;
  Syntax syntax_ = Syntax::kPerl;
  bool longest_ = false;
  std::unique_ptr<re2::RE2> re_;
  int num_subexp_ = 0;
  std::vector<std::string> subexp_names_;
  std::pair<std::string, bool> prefix_;
};

}  // namespace norq::gateway::regexp
