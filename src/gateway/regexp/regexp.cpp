/*
 * Implements the Regexp wrapper over a shared, immutable Expression. A cached method checks for
 * the empty wrapper, loads the current cache and passes it the expression, the inputs and a lambda
 * that computes the answer directly. The remaining methods ask the expression itself. Longest and
 * UnmarshalText never alter an Expression; they point this wrapper at a newly compiled one, so
 * other holders of the old one notice nothing.
 */
#include "gateway/regexp/regexp.h"

#include "gateway/regexp/expression.h"
#include "gateway/regexp/package_caches.h"

namespace norq::gateway::regexp {
namespace {

// Turns position pairs into texts: group i spans a[2i] to a[2i+1]. For "abcd" with positions 1, 3,
// 2, 3 and two groups the result is "bc" and "c".
std::vector<std::string> Submatches(std::string_view s, const std::vector<int>& a, int groups) {
  std::vector<std::string> ret(groups);
  for (int i = 0; i < groups; ++i) {
    // A group that took no part has position -1, and a may hold fewer pairs than groups; either
    // way the text stays empty and the result keeps its full length.
    if (2 * i < static_cast<int>(a.size()) && a[2 * i] >= 0) {
      ret[i] = std::string(s.substr(a[2 * i], a[2 * i + 1] - a[2 * i]));
    }
  }
  return ret;
}

}  // namespace

base::Error Compile(std::string_view expr, Regexp* out) {
  // The pointer from Load lives until the end of the statement, so a Store on another thread
  // cannot free this cache while Do runs.
  return compileCache().Load()->Do(expr, out);
}

base::Error MatchString(std::string_view pattern, std::string_view s, bool* matched) {
  *matched = false;
  Regexp re;
  if (base::Error err = Compile(pattern, &re)) return err;
  *matched = re.MatchString(s);
  return {};
}

bool Regexp::MatchString(std::string_view s) const {
  if (!expr_) return false;
  const Expression& re = *expr_;
  return matchStringCache().Load()->Do(re, s, [&] { return re.MatchAny(s); });
}

bool Regexp::Match(std::string_view b) const {
  if (!expr_) return false;
  const Expression& re = *expr_;
  return matchCache().Load()->Do(re, b, [&] { return re.MatchAny(b); });
}

std::string Regexp::ReplaceAllString(std::string_view src, std::string_view repl) const {
  if (!expr_) return "";
  const Expression& re = *expr_;
  return replaceAllStringCache().Load()->Do(re, src, repl, [&] {
    // Without a $ the replacement refers to no group, so the two positions of the whole match are
    // enough. With one, every group's pair is needed: an expression with two groups asks for 2 *
    // (2 + 1) = 6.
    int n = repl.find('$') == std::string_view::npos ? 2 : 2 * (re.NumSubexp() + 1);
    return re.ReplaceAll(
        src, n, [&](std::string* dst, const std::vector<int>& m) { re.Expand(dst, repl, src, m); });
  });
}

std::string Regexp::ReplaceAllLiteralString(std::string_view src, std::string_view repl) const {
  if (!expr_) return "";
  const Expression& re = *expr_;
  return replaceAllLiteralStringCache().Load()->Do(re, src, repl, [&] {
    // The replacement is appended as it stands, so "$1" comes out as those two characters and no
    // group positions are needed.
    return re.ReplaceAll(src, 2,
                         [&](std::string* dst, const std::vector<int>&) { dst->append(repl); });
  });
}

std::string Regexp::ReplaceAllStringFuncDirect(
    std::string_view src, const std::function<std::string(std::string_view)>& repl) const {
  if (!expr_) return "";
  return expr_->ReplaceAll(src, 2, [&](std::string* dst, const std::vector<int>& m) {
    dst->append(repl(src.substr(m[0], m[1] - m[0])));
  });
}

std::string Regexp::ReplaceAllStringFuncCached(std::string_view src, ReplaceFn repl) const {
  if (!expr_) return "";
  // A cached result is reused without calling repl again, so repl must depend on nothing but the
  // text it is given.
  return replaceAllStringFuncCache().Load()->Do(
      *expr_, src, repl, [&] { return ReplaceAllStringFuncDirect(src, repl); });
}

std::vector<std::string> Regexp::FindStringSubmatch(std::string_view s) const {
  if (!expr_) return {};
  const Expression& re = *expr_;
  return findStringSubmatchCache().Load()->Do(re, s, [&]() -> std::vector<std::string> {
    std::vector<int> a = re.Execute(s, 0, re.NumSubexp() + 1);
    // Without this check Submatches would turn no match into a list of empty strings, which a
    // caller could not tell from a match of empty text.
    if (a.empty()) return {};
    return Submatches(s, a, re.NumSubexp() + 1);
  });
}

std::vector<std::string> Regexp::FindAllString(std::string_view s, int n) const {
  if (!expr_) return {};
  const Expression& re = *expr_;
  // The count is passed along with the text because it changes the result, so each n needs its own
  // entry.
  return findAllStringCache().Load()->Do(re, s, n, [&] {
    std::vector<std::string> result;
    re.AllMatches(
        s, n, [&](const std::vector<int>& m) { result.emplace_back(s.substr(m[0], m[1] - m[0])); });
    return result;
  });
}

std::vector<std::vector<std::string>> Regexp::FindAllStringSubmatch(std::string_view s,
                                                                    int n) const {
  if (!expr_) return {};
  const Expression& re = *expr_;
  return findAllStringSubmatchCache().Load()->Do(re, s, n, [&] {
    std::vector<std::vector<std::string>> result;
    re.AllMatches(s, n, [&](const std::vector<int>& m) {
      result.push_back(Submatches(s, m, re.NumSubexp() + 1));
    });
    return result;
  });
}

std::string Regexp::String() const { return expr_ ? expr_->String() : ""; }

Regexp Regexp::Copy() const { return Regexp(expr_, FromCache); }

void Regexp::Longest() {
  // An expression that is already leftmost-longest stays shared, and nothing is compiled.
  if (!expr_ || expr_->longest()) return;
  std::shared_ptr<const Expression> longest;
  // The text compiled once already, so it compiles again.
  if (!Expression::Compile(expr_->String(), expr_->syntax(), true, &longest)) {
    // FromCache keeps its value although this compilation bypassed the cache.
    expr_ = std::move(longest);
  }
}

int Regexp::NumSubexp() const { return expr_ ? expr_->NumSubexp() : 0; }

std::vector<std::string> Regexp::SubexpNames() const {
  return expr_ ? expr_->SubexpNames() : std::vector<std::string>{};
}

int Regexp::SubexpIndex(std::string_view name) const {
  return expr_ ? expr_->SubexpIndex(name) : -1;
}

std::pair<std::string, bool> Regexp::LiteralPrefix() const {
  return expr_ ? expr_->LiteralPrefix() : std::pair<std::string, bool>{"", false};
}

base::Error Regexp::MarshalText(std::string* out) const {
  *out = String();
  return {};
}

base::Error Regexp::UnmarshalText(std::string_view text) {
  std::shared_ptr<const Expression> compiled;
  // Compiling into a local first keeps the old expression in place on failure. The text carries no
  // matching mode, so a wrapper switched by Longest returns to leftmost-first here.
  if (base::Error err = Expression::Compile(text, Expression::Syntax::kPerl, false, &compiled)) {
    return err;
  }
  expr_ = std::move(compiled);
  FromCache = false;
  return {};
}

}  // namespace norq::gateway::regexp
