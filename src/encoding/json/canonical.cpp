#include "encoding/json/canonical.h"

#include <map>
#include <vector>

#include "encoding/json/byte_scan.h"
#include "encoding/json/number_format.h"
#include "encoding/json/object_members.h"
#include "encoding/json/string_codec.h"

namespace norq::encoding::json {

namespace {

constexpr size_t kNone = std::string_view::npos;

// Texts nested deeper than this are not taken for canonical: for them the
// round trip, whose writer stops where the stack runs low, keeps the last
// word.
constexpr size_t kMaxCanonicalDepth = 128;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The end of the string literal at i (data[i] == '"') when it is written
// as Marshal writes its value, else kNone. *plain tells whether its body is
// its value as it stands (no escape and no byte above ASCII).
size_t CanonicalStringEnd(std::string_view data, size_t i, bool* plain, std::string* scratch) {
  const char* p = data.data();
  const char* end = p + data.size();
  const size_t n = data.size();
  size_t j = i + 1 + PlainRun<true>(p + i + 1, end);
  if (j < n && p[j] == '"') {
    for (size_t k = i + 1; k < j; ++k) {
      if (p[k] == '<' || p[k] == '>' || p[k] == '&') return kNone;
    }
    *plain = true;
    return j + 1;
  }
  *plain = false;
  // Find the literal's end, refusing what is not a valid literal, then
  // compare it with how its value is written.
  while (true) {
    j += PlainRun<false>(p + j, end);
    if (j >= n) return kNone;
    char c = p[j];
    if (c == '"') break;
    if (c != '\\' || j + 1 >= n) return kNone;
    char e = p[j + 1];
    if (e == 'u') {
      if (j + 6 > n) return kNone;
      for (size_t k = j + 2; k < j + 6; ++k) {
        if (!IsHex(static_cast<unsigned char>(p[k]))) return kNone;
      }
      j += 6;
    } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
               e == 't') {
      j += 2;
    } else {
      return kNone;
    }
  }
  std::string_view literal = data.substr(i, j + 1 - i);
  std::string value;
  Unquote(literal, &value);
  scratch->clear();
  AppendQuoted(*scratch, value, true);
  return *scratch == literal ? j + 1 : kNone;
}

// The end of the number literal at i when it is the shortest text of its
// float64, else kNone.
size_t CanonicalNumberEnd(std::string_view data, size_t i, std::string* scratch) {
  size_t j = i;
  while (j < data.size() && (IsDigit(data[j]) || data[j] == '-' || data[j] == '+' ||
                             data[j] == '.' || data[j] == 'e' || data[j] == 'E')) {
    ++j;
  }
  std::string_view literal = data.substr(i, j - i);
  // Integers below 10^15 without a leading zero are exact in a float64 and
  // written back digit for digit.
  size_t digits = literal[0] == '-' ? 1 : 0;
  bool integer = literal.size() > digits && literal.size() - digits <= 15 &&
                 (literal[digits] != '0' || literal.size() == 1);
  for (size_t k = digits; integer && k < literal.size(); ++k) integer = IsDigit(literal[k]);
  if (integer) return j;
  double f;
  if (!IsValidNumber(literal) || !ParseFloat(literal, 64, &f)) return kNone;
  scratch->clear();
  if (!AppendFloat(*scratch, f, 64)) return kNone;
  return *scratch == literal ? j : kNone;
}

}  // namespace

bool IsCanonical(std::string_view data) {
  struct Open {
    bool object;
    bool has_key = false;
    std::string last_key;
  };
  std::vector<Open> open;
  std::string scratch;
  std::string key;
  const size_t n = data.size();
  size_t i = 0;
  // Reads the key at i of the innermost object, which must come after the
  // object's key before it, and the colon after it.
  auto read_key = [&]() {
    if (i >= n || data[i] != '"') return false;
    bool plain;
    size_t end = CanonicalStringEnd(data, i, &plain, &scratch);
    if (end == kNone || end >= n || data[end] != ':') return false;
    std::string_view literal = data.substr(i, end - i);
    if (plain) {
      key.assign(literal.substr(1, literal.size() - 2));
    } else {
      Unquote(literal, &key);
    }
    Open& top = open.back();
    if (top.has_key && key <= top.last_key) return false;
    top.last_key = key;
    top.has_key = true;
    i = end + 1;
    return true;
  };
  while (true) {
    if (i >= n) return false;
    char c = data[i];
    if (c == '{' || c == '[') {
      char close = c == '{' ? '}' : ']';
      if (++i >= n) return false;
      if (data[i] == close) {
        ++i;
      } else {
        if (open.size() >= kMaxCanonicalDepth) return false;
        open.push_back(Open{c == '{', false, {}});
        if (c == '{' && !read_key()) return false;
        continue;
      }
    } else if (c == '"') {
      bool plain;
      size_t end = CanonicalStringEnd(data, i, &plain, &scratch);
      if (end == kNone) return false;
      i = end;
    } else if (c == 't' || c == 'f' || c == 'n') {
      std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
      if (data.substr(i, word.size()) != word) return false;
      i += word.size();
    } else if (c == '-' || IsDigit(c)) {
      size_t end = CanonicalNumberEnd(data, i, &scratch);
      if (end == kNone) return false;
      i = end;
    } else {
      return false;
    }
    // After a value: close what ends here, then move to the next value.
    while (true) {
      if (open.empty()) return i == n;
      if (i >= n) return false;
      const bool object = open.back().object;
      char d = data[i];
      if (d == ',') {
        ++i;
        if (object && !read_key()) return false;
        break;
      }
      if (d != (object ? '}' : ']')) return false;
      ++i;
      open.pop_back();
    }
  }
}

namespace {

bool AppendCanonicalAt(std::string_view data, size_t depth, std::string* out) {
  size_t i = 0;
  while (IsSpace(static_cast<unsigned char>(data[i]))) ++i;
  size_t end = data.size();
  while (IsSpace(static_cast<unsigned char>(data[end - 1]))) --end;
  std::string_view v = data.substr(i, end - i);
  switch (v[0]) {
    case '{': {
      if (depth >= kMaxCanonicalDepth) return false;
      // A later member under the same key replaces an earlier one, as in
      // the map Unmarshal fills.
      std::map<std::string, std::string_view> members;
      ObjectMembers m(v);
      std::string_view key;
      std::string_view value;
      while (m.Next(&key, &value)) members.insert_or_assign(std::string(key), value);
      out->push_back('{');
      bool first = true;
      for (const auto& [k, text] : members) {
        if (!first) out->push_back(',');
        first = false;
        AppendQuoted(*out, k, true);
        out->push_back(':');
        if (!AppendCanonicalAt(text, depth + 1, out)) return false;
      }
      out->push_back('}');
      return true;
    }
    case '[': {
      if (depth >= kMaxCanonicalDepth) return false;
      out->push_back('[');
      // The elements are the members of an object in all but their keys.
      size_t j = 1;
      bool first = true;
      while (true) {
        while (IsSpace(static_cast<unsigned char>(v[j]))) ++j;
        if (v[j] == ']') break;
        if (v[j] == ',') {
          ++j;
          continue;
        }
        size_t from = j;
        int nest = 0;
        do {
          char c = v[j];
          if (c == '"') {
            for (++j;; j += 2) {
              j += PlainRun<false>(v.data() + j, v.data() + v.size());
              if (v[j] == '"') break;
            }
            ++j;
          } else if (c == '{' || c == '[') {
            ++nest;
            ++j;
          } else if (c == '}' || c == ']') {
            --nest;
            ++j;
          } else if (nest > 0) {
            ++j;
          } else {
            while (v[j] != ',' && v[j] != ']' && !IsSpace(static_cast<unsigned char>(v[j]))) ++j;
          }
        } while (nest > 0);
        if (!first) out->push_back(',');
        first = false;
        if (!AppendCanonicalAt(v.substr(from, j - from), depth + 1, out)) return false;
      }
      out->push_back(']');
      return true;
    }
    case '"': {
      std::string s;
      Unquote(v, &s);
      AppendQuoted(*out, s, true);
      return true;
    }
    case 't':
    case 'f':
    case 'n':
      out->append(v);
      return true;
    default: {
      double f;
      return ParseFloat(v, 64, &f) && AppendFloat(*out, f, 64);
    }
  }
}

}  // namespace

bool AppendCanonical(std::string_view data, std::string* out) {
  return AppendCanonicalAt(data, 0, out);
}

}  // namespace norq::encoding::json
