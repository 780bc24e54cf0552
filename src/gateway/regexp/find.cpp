// The Find family and the reader forms of Regexp, run directly on the
// compiled expression.
#include <iterator>

#include "gateway/regexp/expression.h"
#include "gateway/regexp/regexp.h"

namespace norq::gateway::regexp {
namespace {

// Drains the stream from its current position to its end, because the expression searches text
// held in memory. The stream is left exhausted however early the match lies.
std::string ReadAll(std::istream& r) {
  return std::string(std::istreambuf_iterator<char>(r), std::istreambuf_iterator<char>());
}

// Cuts a position list down to the whole match; an empty list, meaning no match, stays empty.
std::vector<int> FirstPair(const std::vector<int>& a) {
  if (a.empty()) return {};
  return {a[0], a[1]};
}

reflect::Bytes Slice(std::string_view b, int start, int end) {
  return reflect::Bytes(b.substr(start, end - start));
}

// Go's [][]byte of one match: nil for a group that did not take part.
std::vector<reflect::Bytes> ByteGroups(std::string_view b, const std::vector<int>& a) {
  // Two positions make one group, so {0, 3, -1, -1} gives two entries, the second left as
  // constructed.
  std::vector<reflect::Bytes> ret(a.size() / 2);
  for (size_t i = 0; i < ret.size(); ++i) {
    if (a[2 * i] >= 0) ret[i] = Slice(b, a[2 * i], a[2 * i + 1]);
  }
  return ret;
}

}  // namespace

bool Regexp::MatchReader(std::istream& r) const {
  // Without a compiled expression the answer is no match, and the stream is left unread.
  if (!expr_) return false;
  return expr_->MatchAny(ReadAll(r));
}

reflect::Bytes Regexp::Find(std::string_view b) const {
  if (!expr_) return {};
  // With ncap 1 only the two positions of the whole match are asked for, not those of the groups.
  std::vector<int> a = expr_->Execute(b, 0, 1);
  if (a.empty()) return {};
  return Slice(b, a[0], a[1]);
}

std::vector<int> Regexp::FindIndex(std::string_view b) const {
  if (!expr_) return {};
  return FirstPair(expr_->Execute(b, 0, 1));
}

std::string Regexp::FindString(std::string_view s) const {
  if (!expr_) return "";
  std::vector<int> a = expr_->Execute(s, 0, 1);
  // An empty match also gives "", so only the index forms tell it from no match.
  if (a.empty()) return "";
  return std::string(s.substr(a[0], a[1] - a[0]));
}

std::vector<int> Regexp::FindStringIndex(std::string_view s) const { return FindIndex(s); }

std::vector<int> Regexp::FindReaderIndex(std::istream& r) const {
  if (!expr_) return {};
  // The text is a temporary that lasts until FindIndex returns; the result holds only offsets, so
  // nothing refers to it afterwards.
  return FindIndex(ReadAll(r));
}

std::vector<reflect::Bytes> Regexp::FindSubmatch(std::string_view b) const {
  if (!expr_) return {};
  // The extra one is the whole match, group 0. For (a)(b)? on "a" this gives 0, 1, 0, 1, -1, -1.
  std::vector<int> a = expr_->Execute(b, 0, expr_->NumSubexp() + 1);
  if (a.empty()) return {};
  return ByteGroups(b, a);
}

std::vector<int> Regexp::FindSubmatchIndex(std::string_view b) const {
  if (!expr_) return {};
  return expr_->Execute(b, 0, expr_->NumSubexp() + 1);
}

std::vector<int> Regexp::FindStringSubmatchIndex(std::string_view s) const {
  return FindSubmatchIndex(s);
}

std::vector<int> Regexp::FindReaderSubmatchIndex(std::istream& r) const {
  if (!expr_) return {};
  return FindSubmatchIndex(ReadAll(r));
}

std::vector<reflect::Bytes> Regexp::FindAll(std::string_view b, int n) const {
  std::vector<reflect::Bytes> result;
  if (!expr_) return result;
  // AllMatches calls the lambda before it returns, so capturing locals by reference is sound. A
  // negative n delivers all matches and 0 delivers none.
  expr_->AllMatches(b, n,
                    [&](const std::vector<int>& m) { result.push_back(Slice(b, m[0], m[1])); });
  return result;
}

std::vector<std::vector<int>> Regexp::FindAllIndex(std::string_view b, int n) const {
  std::vector<std::vector<int>> result;
  if (!expr_) return result;
  expr_->AllMatches(b, n, [&](const std::vector<int>& m) { result.push_back(FirstPair(m)); });
  return result;
}

std::vector<std::vector<int>> Regexp::FindAllStringIndex(std::string_view s, int n) const {
  return FindAllIndex(s, n);
}

std::vector<std::vector<reflect::Bytes>> Regexp::FindAllSubmatch(std::string_view b, int n) const {
  std::vector<std::vector<reflect::Bytes>> result;
  if (!expr_) return result;
  expr_->AllMatches(b, n, [&](const std::vector<int>& m) { result.push_back(ByteGroups(b, m)); });
  return result;
}

std::vector<std::vector<int>> Regexp::FindAllSubmatchIndex(std::string_view b, int n) const {
  std::vector<std::vector<int>> result;
  if (!expr_) return result;
  // m must be copied, because AllMatches reuses the same vector for the next match.
  expr_->AllMatches(b, n, [&](const std::vector<int>& m) { result.push_back(m); });
  return result;
}

std::vector<std::vector<int>> Regexp::FindAllStringSubmatchIndex(std::string_view s, int n) const {
  return FindAllSubmatchIndex(s, n);
}

}  // namespace norq::gateway::regexp
