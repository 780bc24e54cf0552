// The gateway's cached regular expressions: Compile, MatchString and the
// Regexp wrapper, with the API and the matching rules of Go's regexp package
// (RE2 syntax, leftmost-first matching, Go's handling of empty matches and of
// $-expansion) over RE2.
//
// Compile goes through a process-wide cache of compiled expressions keyed by
// the expression's text; MatchString, Match, ReplaceAllString,
// ReplaceAllLiteralString, ReplaceAllStringFunc, FindStringSubmatch,
// FindAllString and FindAllStringSubmatch of Regexp go through caches of
// their results keyed by the expression and the inputs; the other methods
// run the expression directly.
//
// Go types map as follows: string and []byte inputs are std::string_view;
// string results are std::string; []byte results are reflect::Bytes (nil is
// told from empty); []string, [][]string and []int results are vectors in
// which an empty vector stands for Go's nil (Go never returns an empty
// non-nil list from these, Split of an empty expression on empty text
// aside); positions are byte offsets, -1 for a group that did not take part.
//
// Thread-safety: Compile, MatchString and every const method may be called
// from any thread at the same time; the caches lock internally and a
// compiled expression is immutable and shared between wrappers. A Regexp
// value itself is a plain value: Longest and UnmarshalText change it and
// need the caller's exclusion like any other write.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "reflect/bytes.h"
#include "reflect/slice.h"

namespace norq::gateway::regexp {

class Expression;

class Regexp {
 public:
  // A plain replacement function: its code address identifies it in the
  // replacement cache.
  using ReplaceFn = std::string (*)(std::string_view);

  // The empty wrapper: every method gives the empty result.
  Regexp() = default;
  Regexp(std::shared_ptr<const Expression> expr, bool from_cache)
      : FromCache(from_cache), expr_(std::move(expr)) {}

  // Whether the compiled expression came out of the compile cache.
  bool FromCache = false;

  // The wrapped compiled expression, null in an empty wrapper.
  const std::shared_ptr<const Expression>& Expr() const { return expr_; }

  // Through the result caches.
  bool MatchString(std::string_view s) const;
  bool Match(std::string_view b) const;
  std::string ReplaceAllString(std::string_view src, std::string_view repl) const;
  std::string ReplaceAllLiteralString(std::string_view src, std::string_view repl) const;
  // A replacement that converts to a plain function pointer (a function or
  // a lambda without captures) is cached under its code address; one that
  // holds state (a lambda with captures, a std::function) cannot be told
  // apart by its code alone and always runs directly.
  template <class F>
  std::string ReplaceAllStringFunc(std::string_view src, F&& repl) const {
    if constexpr (std::is_convertible_v<std::decay_t<F>, ReplaceFn>) {
      return ReplaceAllStringFuncCached(src, static_cast<ReplaceFn>(repl));
    } else {
      return ReplaceAllStringFuncDirect(
          src, std::function<std::string(std::string_view)>(std::forward<F>(repl)));
    }
  }
  std::vector<std::string> FindStringSubmatch(std::string_view s) const;
  std::vector<std::string> FindAllString(std::string_view s, int n) const;
  std::vector<std::vector<std::string>> FindAllStringSubmatch(std::string_view s, int n) const;

  // Directly on the compiled expression.
  std::string String() const;
  // A new wrapper with the same FromCache and the same expression; Longest
  // on the copy does not reach this wrapper.
  Regexp Copy() const;
  // Switches this wrapper to leftmost-longest matching. The expression
  // shared with the compile cache and other wrappers is left as it is: the
  // wrapper takes a leftmost-longest compilation of its own.
  void Longest();
  int NumSubexp() const;
  std::vector<std::string> SubexpNames() const;
  int SubexpIndex(std::string_view name) const;
  // The literal text every match begins with, and whether it is the whole
  // expression. Read from the expression's text: where Go's compiler would
  // find a prefix shared by alternatives or inside a group, none is
  // claimed.
  std::pair<std::string, bool> LiteralPrefix() const;
  // The reader forms read the stream to its end before matching.
  bool MatchReader(std::istream& r) const;
  reflect::Bytes ReplaceAll(std::string_view src, std::string_view repl) const;
  reflect::Bytes ReplaceAllLiteral(std::string_view src, std::string_view repl) const;
  reflect::Bytes ReplaceAllFunc(std::string_view src,
                                const std::function<std::string(std::string_view)>& repl) const;
  reflect::Bytes Find(std::string_view b) const;
  std::vector<int> FindIndex(std::string_view b) const;
  std::string FindString(std::string_view s) const;
  std::vector<int> FindStringIndex(std::string_view s) const;
  std::vector<int> FindReaderIndex(std::istream& r) const;
  std::vector<reflect::Bytes> FindSubmatch(std::string_view b) const;
  std::vector<int> FindSubmatchIndex(std::string_view b) const;
  std::vector<int> FindStringSubmatchIndex(std::string_view s) const;
  std::vector<int> FindReaderSubmatchIndex(std::istream& r) const;
  std::vector<reflect::Bytes> FindAll(std::string_view b, int n) const;
  std::vector<std::vector<int>> FindAllIndex(std::string_view b, int n) const;
  std::vector<std::vector<int>> FindAllStringIndex(std::string_view s, int n) const;
  std::vector<std::vector<reflect::Bytes>> FindAllSubmatch(std::string_view b, int n) const;
  std::vector<std::vector<int>> FindAllSubmatchIndex(std::string_view b, int n) const;
  std::vector<std::vector<int>> FindAllStringSubmatchIndex(std::string_view s, int n) const;
  reflect::Slice<std::string> Split(std::string_view s, int n) const;
  // Appends tmpl to dst with $-references replaced from src at match.
  reflect::Bytes Expand(reflect::Bytes dst, std::string_view tmpl, std::string_view src,
                        const std::vector<int>& match) const;
  reflect::Bytes ExpandString(reflect::Bytes dst, std::string_view tmpl, std::string_view src,
                              const std::vector<int>& match) const;

  // The expression's text form, as Go's encoding.TextMarshaler.
  base::Error MarshalText(std::string* out) const;
  // Compiles text (without the cache) into this wrapper; on failure the
  // wrapper is left as it was.
  base::Error UnmarshalText(std::string_view text);

 private:
  std::string ReplaceAllStringFuncCached(std::string_view src, ReplaceFn repl) const;
  std::string ReplaceAllStringFuncDirect(
      std::string_view src, const std::function<std::string(std::string_view)>& repl) const;

  std::shared_ptr<const Expression> expr_;
};

// Compiles expr through the compile cache. A failure carries Go's text
// ("error parsing regexp: missing closing ): `(a`") and is never cached.
base::Error Compile(std::string_view expr, Regexp* out);

// Compile(pattern), then MatchString of the wrapper with s; on a compile
// failure *matched is false and the failure is returned.
base::Error MatchString(std::string_view pattern, std::string_view s, bool* matched);

}  // namespace norq::gateway::regexp
