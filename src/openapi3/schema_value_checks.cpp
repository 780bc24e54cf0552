#include "openapi3/schema_value_checks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "base/gofmt.h"
#include "encoding/json/encode.h"
#include "openapi3/jsonschema/decimal.h"
#include "openapi3/schema_formats.h"

namespace norq::openapi3::internal {

namespace json = encoding::json;
using reflect::Dynamic;
using List = Dynamic::List;
using Object = Dynamic::Object;

bool DeepEqual(const Dynamic& a, const Dynamic& b) {
  if (a.Type() != b.Type()) return false;
  if (a.IsNil()) return true;
  if (auto* la = a.As<List>()) {
    const List& lb = *b.As<List>();
    if (la->IsNil() != lb.IsNil() || la->size() != lb.size()) return false;
    for (size_t i = 0; i < la->size(); ++i) {
      if (!DeepEqual((*la)[i], lb[i])) return false;
    }
    return true;
  }
  if (auto* oa = a.As<Object>()) {
    const Object& ob = *b.As<Object>();
    if (oa->IsNil() != ob.IsNil() || oa->size() != ob.size()) return false;
    for (auto ia = oa->begin(), ib = ob.begin(); ia != oa->end(); ++ia, ++ib) {
      if (ia->first != ib->first || !DeepEqual(ia->second, ib->second)) return false;
    }
    return true;
  }
  const reflect::TypeInfo& t = *a.Type();
  switch (t.kind()) {
    case reflect::Kind::kBool:
      return t.GetBool(a.Value()) == t.GetBool(b.Value());
    case reflect::Kind::kInt:
    case reflect::Kind::kInt8:
    case reflect::Kind::kInt16:
    case reflect::Kind::kInt32:
    case reflect::Kind::kInt64:
      return t.GetInt(a.Value()) == t.GetInt(b.Value());
    case reflect::Kind::kUint:
    case reflect::Kind::kUint8:
    case reflect::Kind::kUint16:
    case reflect::Kind::kUint32:
    case reflect::Kind::kUint64:
    case reflect::Kind::kUintptr:
      return t.GetUint(a.Value()) == t.GetUint(b.Value());
    case reflect::Kind::kFloat32:
    case reflect::Kind::kFloat64:
      return t.GetFloat(a.Value()) == t.GetFloat(b.Value());
    case reflect::Kind::kString:
      return t.Str(a.Value()) == t.Str(b.Value());
    default: {
      std::string ja, jb;
      return !json::AppendValue(&ja, t, a.Value()) && !json::AppendValue(&jb, t, b.Value()) &&
             ja == jb;
    }
  }
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    uint32_t cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char cc = s[i + k];
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (ok) {
      static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    i += ok ? len : 1;
  }
  return n;
}

namespace {

__extension__ typedef unsigned __int128 U128;

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The shortest decimal found without printing: the fewest fraction digits
// k for which an integer c gives back a exactly as c / 10^k. Division of
// two exact doubles rounds correctly, so that test is "the decimal c*10^-k
// reads back as a". Below 2^50 at most one such c exists for each k and
// rounding a*10^k finds it, and for doubles of one magnitude the fewest
// fraction digits are the fewest significant digits, so this is the
// decimal that shortest printing chooses. Larger products fall back to
// printing.
bool ShortDecimalByScaling(double a, uint64_t* digits, int* exp) {
  for (int k = 0; k < int(std::size(kPow10)); ++k) {
    double p = a * kPow10[k];
    if (!(p < 0x1p50)) return false;
    double c = std::nearbyint(p);
    if (c / kPow10[k] == a) {
      *digits = uint64_t(c);
      *exp = -k;
      return true;
    }
  }
  return false;
}

}  // namespace

bool ShortDecimal(double v, uint64_t* digits, int* exp) {
  double a = std::fabs(v);
  if (a != 0 && ShortDecimalByScaling(a, digits, exp)) return true;
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, a);
  if (ec != std::errc()) return false;
  uint64_t d = 0;
  int n = 0, e = 0;
  bool frac = false;
  const char* c = buf;
  for (; c < end && *c != 'e'; ++c) {
    if (*c == '.') {
      frac = true;
      continue;
    }
    if (++n > 19) return false;
    d = d * 10 + uint64_t(*c - '0');
    if (frac) --e;
  }
  if (c < end) {
    // The printed text is not terminated: read the exponent within it.
    const char* from = c + 1;
    if (from < end && *from == '+') ++from;
    int exp10 = 0;
    if (std::from_chars(from, end, exp10).ec != std::errc()) return false;
    e += exp10;
  }
  *digits = d;
  *exp = e;
  return true;
}

bool IsMultipleOf(double v, double m) {
  if (m == 0 || !std::isfinite(v) || !std::isfinite(m)) return false;
  if (v == 0) return true;
  uint64_t a, b;
  int ea, eb;
  if (ShortDecimal(v, &a, &ea) && ShortDecimal(m, &b, &eb) && b != 0) {
    // a*10^ea / (b*10^eb) is whole when a*10^(ea-eb) mod b == 0, or, for a
    // negative shift, when a mod b*10^(eb-ea) == 0.
    int shift = ea - eb;
    if (shift >= 0 && shift <= 19) {
      U128 x = a;
      for (int i = 0; i < shift; ++i) x *= 10;
      return x % b == 0;
    }
    if (shift < 0 && shift >= -19) {
      U128 y = b;
      for (int i = 0; i < -shift; ++i) y *= 10;
      return U128(a) % y == 0;
    }
  }
  jsonschema::Decimal dv, dm;
  return jsonschema::Decimal::FromDouble(v, &dv) && jsonschema::Decimal::FromDouble(m, &dm) &&
         !dm.IsZero() && dv.IsMultipleOf(dm);
}

bool ReadNumberText(const std::string& text, double* out, base::Error* err) {
  char* end = nullptr;
  errno = 0;
  double d = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE ||
      text.find_first_of("xXpPnNiI") != std::string::npos) {
    // Go's strconv.ParseFloat texts: a syntax error, or a value beyond
    // float64's range.
    bool range = errno == ERANGE && end == text.c_str() + text.size();
    *err = base::Errorf("strconv.ParseFloat: parsing %q: %s", text,
                        range ? "value out of range" : "invalid syntax");
    return false;
  }
  *out = d;
  return true;
}

namespace {

// Lists of ASCII texts, the common case, are compared as they are: their
// JSON encoding is one-to-one, so equal encodings mean equal texts. Other
// texts may not be (invalid UTF-8 encodes as U+FFFD), nor other kinds (1
// and 1.0 encode alike).
bool AllAsciiTexts(const List& a) {
  for (const Dynamic& e : a) {
    const std::string* s = e.As<std::string>();
    if (!s) return false;
    for (unsigned char c : *s) {
      if (c >= 0x80) return false;
    }
  }
  return true;
}

bool UniqueTexts(const List& a) {
  constexpr size_t kPairwise = 16;
  if (a.size() <= kPairwise) {
    for (size_t i = 1; i < a.size(); ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (*a[i].As<std::string>() == *a[j].As<std::string>()) return false;
      }
    }
    return true;
  }
  std::vector<std::string_view> texts;
  texts.reserve(a.size());
  for (const Dynamic& e : a) texts.push_back(*e.As<std::string>());
  std::sort(texts.begin(), texts.end());
  return std::adjacent_find(texts.begin(), texts.end()) == texts.end();
}

}  // namespace

bool isSliceOfUniqueItems(const List& a) {
  if (a.size() < 2) return true;
  if (AllAsciiTexts(a)) return UniqueTexts(a);
  std::set<std::string> seen;
  for (const Dynamic& e : a) {
    std::string text;
    if (json::Marshal(e, &text)) text.clear();
    seen.insert(std::move(text));
  }
  return seen.size() == a.size();
}

base::Error numberFormatError(const std::string& format, double v, bool requireInteger) {
  if (requireInteger) {
    const auto& table = SchemaIntegerFormats();
    auto it = table.find(format);
    if (it == table.end()) return {};
    // Beyond int64's range the value saturates, which every range format
    // then judges by its bound.
    double t = std::trunc(v);
    int64_t i = t >= 9223372036854775807.0   ? INT64_MAX
                : t < -9223372036854775808.0 ? INT64_MIN
                                             : int64_t(t);
    return it->second->Validate(i);
  }
  const auto& table = SchemaNumberFormats();
  auto it = table.find(format);
  return it == table.end() ? base::Error() : it->second->Validate(v);
}

base::Error stringFormatError(const std::string& format, const std::string& v) {
  const auto& table = SchemaStringFormats();
  auto it = table.find(format);
  return it == table.end() ? base::Error() : it->second->Validate(v);
}

}  // namespace norq::openapi3::internal
