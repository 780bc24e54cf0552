#include "gateway/user/endpoints.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "base/utf8.h"

namespace norq::gateway::user {

NORQ_RECORD_INSTANCE(EndpointMethod)
NORQ_RECORD_INSTANCE(Endpoint)

namespace {

// Unicode case mappings come from the C library's UTF-8 locale, which
// carries the simple (one rune to one rune) mappings that Go's
// unicode.ToUpper and ToLower use. glibc has C.UTF-8 built in; without it
// only ASCII letters change case.
locale_t Utf8Locale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

char32_t UpperRune(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - 'a' + 'A' : r;
  locale_t loc = Utf8Locale();
  return loc ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(r), loc)) : r;
}

char32_t LowerRune(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r - 'A' + 'a' : r;
  locale_t loc = Utf8Locale();
  return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(r), loc)) : r;
}

// Go's strings.ToUpper: rune by rune, invalid bytes becoming U+FFFD.
std::string ToUpper(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t w = 0;
    char32_t r = base::utf8::DecodeRune(s.substr(i), &w);
    base::utf8::AppendRune(&out, UpperRune(r));
    i += w;
  }
  return out;
}

// The representative of r's case-folding class: runes that fold to each
// other under simple folding (k, K and the Kelvin sign; s, S and long s)
// share it.
char32_t FoldRune(char32_t r) { return LowerRune(UpperRune(r)); }

// Go's strings.EqualFold.
bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    size_t wa = 0, wb = 0;
    char32_t ra = base::utf8::DecodeRune(a.substr(i), &wa);
    char32_t rb = base::utf8::DecodeRune(b.substr(j), &wb);
    if (ra != rb && FoldRune(ra) != FoldRune(rb)) return false;
    i += wa;
    j += wb;
  }
  return i == a.size() && j == b.size();
}

}  // namespace

bool EndpointMethods::Less(size_t i, size_t j) const {
  return ToUpper((*this)[i].Name) < ToUpper((*this)[j].Name);
}

void EndpointMethods::Swap(size_t i, size_t j) { std::swap((*this)[i], (*this)[j]); }

bool EndpointMethods::Contains(std::string_view method) const {
  return std::any_of(begin(), end(),
                     [&](const EndpointMethod& m) { return EqualFold(m.Name, method); });
}

bool Endpoints::Less(size_t i, size_t j) const { return (*this)[i].Path < (*this)[j].Path; }

void Endpoints::Swap(size_t i, size_t j) { std::swap((*this)[i], (*this)[j]); }

EndpointsMap Endpoints::Map() const {
  EndpointsMap m;
  if (empty()) return m;
  m.MakeEmpty();
  for (const Endpoint& e : *this) {
    for (const EndpointMethod& method : e.Methods) {
      m[method.Name + ":" + e.Path] = method.Limit;
    }
  }
  return m;
}

user::Endpoints EndpointsMap::Endpoints() const {
  user::Endpoints out;
  if (empty()) return out;
  std::map<std::string, EndpointMethods> by_path;
  for (const auto& [key, limit] : *this) {
    size_t colon = key.find(':');
    if (colon == std::string::npos || key.find(':', colon + 1) != std::string::npos) continue;
    by_path[key.substr(colon + 1)].push_back(EndpointMethod{key.substr(0, colon), limit});
  }
  for (auto& [path, methods] : by_path) {
    std::sort(methods.begin(), methods.end(), [](const EndpointMethod& a, const EndpointMethod& b) {
      return ToUpper(a.Name) < ToUpper(b.Name);
    });
    out.push_back(Endpoint{path, std::move(methods)});
  }
  // std::map already walked the paths in byte order.
  return out;
}

}  // namespace norq::gateway::user
