// The byte replacement forms, $-expansion and Split of Regexp, run directly
// on the compiled expression.
#include "gateway/regexp/expression.h"
#include "gateway/regexp/regexp.h"

namespace norq::gateway::regexp {
namespace {

// Go builds these results by appending to a nil slice, so an empty result
// is nil.
reflect::Bytes FromAppended(std::string s) {
  if (s.empty()) return {};
  return reflect::Bytes(std::move(s));
}

}  // namespace

reflect::Bytes Regexp::ReplaceAll(std::string_view src, std::string_view repl) const {
  // A Regexp without a compiled expression gives nil here, as in the other replacement forms,
  // instead of dereferencing a null pointer.
  if (!expr_) return {};
  const Expression& re = *expr_;
  // Each group needs two index slots, start and end, with the whole match as group 0. A template
  // without '$' cannot refer to a group, so 2 slots do; with '$' and two groups the count is 2 *
  // (2 + 1) = 6.
  int n = repl.find('$') == std::string_view::npos ? 2 : 2 * (re.NumSubexp() + 1);
  return FromAppended(re.ReplaceAll(
      src, n, [&](std::string* dst, const std::vector<int>& m) { re.Expand(dst, repl, src, m); }));
}

reflect::Bytes Regexp::ReplaceAllLiteral(std::string_view src, std::string_view repl) const {
  // The replacement is appended untouched, so "$1" ends up in the result as those two characters.
  if (!expr_) return {};
  return FromAppended(expr_->ReplaceAll(
      src, 2, [&](std::string* dst, const std::vector<int>&) { dst->append(repl); }));
}

reflect::Bytes Regexp::ReplaceAllFunc(
    std::string_view src, const std::function<std::string(std::string_view)>& repl) const {
  if (!expr_) return {};
  return FromAppended(expr_->ReplaceAll(src, 2, [&](std::string* dst, const std::vector<int>& m) {
    dst->append(repl(src.substr(m[0], m[1] - m[0])));
  }));
}

reflect::Bytes Regexp::Expand(reflect::Bytes dst, std::string_view tmpl, std::string_view src,
                              const std::vector<int>& match) const {
  if (!expr_) return dst;
  std::string out = dst.str();
  expr_->Expand(&out, tmpl, src, match);
  // A nil dst stays nil when the expansion added nothing; a dst that was not nil goes on to the
  // line below.
  if (dst.IsNil() && out.empty()) return dst;
  return reflect::Bytes(std::move(out));
}

reflect::Bytes Regexp::ExpandString(reflect::Bytes dst, std::string_view tmpl, std::string_view src,
                                    const std::vector<int>& match) const {
  return Expand(std::move(dst), tmpl, src, match);
}

reflect::Slice<std::string> Regexp::Split(std::string_view s, int n) const {
  // A limit of 0 asks for no pieces and gives nil, while a negative limit means no limit.
  if (!expr_ || n == 0) return {};
  if (!expr_->String().empty() && s.empty()) return {""};
  std::vector<std::vector<int>> matches = FindAllStringIndex(s, n);
  auto strings = reflect::Slice<std::string>::Empty();
  int beg = 0;
  int end = 0;
  for (const std::vector<int>& match : matches) {
    // Stops one short of the limit so that the rest of s becomes the last piece: "a,b,c" split on
    // "," with n = 2 gives "a", then "b,c".
    if (n > 0 && static_cast<int>(strings.size()) == n - 1) break;
    end = match[0];
    // An empty match at the very start yields no leading piece, so "abc" split on "" gives "a",
    // "b", "c" and not "" first.
    if (match[1] != 0) strings.push_back(std::string(s.substr(beg, end - beg)));
    beg = match[1];
  }
  // A match that starts before the end of s leaves a tail, even an empty one: "a," split on ","
  // gives "a" and "". An empty match at the end leaves none.
  if (end != static_cast<int>(s.size())) strings.push_back(std::string(s.substr(beg)));
  return strings;
}

}  // namespace norq::gateway::regexp
