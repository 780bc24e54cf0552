#include "encoding/json/canonical.h"

#include <algorithm>
#include <vector>

#include "encoding/json/byte_scan.h"
#include "encoding/json/known_valid.h"
#include "encoding/json/number_format.h"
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

namespace {

bool CheckCanonical(std::string_view data) {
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

}  // namespace

bool IsCanonical(std::string_view data) {
  if (KnownValid::HoldsCanonical(data)) return true;
  if (!CheckCanonical(data)) return false;
  KnownValid::MarkCanonical(data);
  return true;
}

namespace {

// One pass over a valid text: each value is read once and written once
// into the text of the value that holds it, and an object's members are
// put in order from their written texts.
class CanonicalWriter {
 public:
  explicit CanonicalWriter(std::string_view data) : v_(data) {}

  // Appends the value at i; false when Unmarshal would fail or the text
  // nests deeper than kMaxCanonicalDepth.
  bool Value(size_t depth, std::string* out) {
    SkipSpace();
    if (i_ >= v_.size()) return false;
    switch (v_[i_]) {
      case '{':
        return depth < kMaxCanonicalDepth && Object(depth, out);
      case '[':
        return depth < kMaxCanonicalDepth && Array(depth, out);
      case '"': {
        size_t from = i_;
        SkipString();
        std::string s;
        Unquote(v_.substr(from, i_ - from), &s);
        AppendQuoted(*out, s, true);
        return true;
      }
      case 't':
      case 'n':
        out->append(v_.substr(i_, 4));
        i_ += 4;
        return true;
      case 'f':
        out->append(v_.substr(i_, 5));
        i_ += 5;
        return true;
      default: {
        size_t from = i_;
        while (i_ < v_.size() && v_[i_] != ',' && v_[i_] != ']' && v_[i_] != '}' &&
               !IsSpace(static_cast<unsigned char>(v_[i_]))) {
          ++i_;
        }
        double f;
        return ParseFloat(v_.substr(from, i_ - from), 64, &f) && AppendFloat(*out, f, 64);
      }
    }
  }

 private:
  struct Member {
    std::string key;
    size_t from, to;  // its value's text in the object's scratch
  };

  bool Object(size_t depth, std::string* out) {
    ++i_;
    std::string written;
    std::vector<Member> members;
    SkipSpace();
    while (v_[i_] != '}') {
      size_t from = i_;
      SkipString();
      Member m;
      Unquote(v_.substr(from, i_ - from), &m.key);
      SkipSpace();
      ++i_;  // ':'
      m.from = written.size();
      if (!Value(depth + 1, &written)) return false;
      m.to = written.size();
      members.push_back(std::move(m));
      SkipSpace();
      if (v_[i_] == ',') {
        ++i_;
        SkipSpace();
      }
    }
    ++i_;
    // Of equal keys the later one stays, as in the map Unmarshal fills.
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    out->push_back('{');
    bool first = true;
    for (size_t k = 0; k < members.size(); ++k) {
      if (k + 1 < members.size() && members[k + 1].key == members[k].key) continue;
      if (!first) out->push_back(',');
      first = false;
      AppendQuoted(*out, members[k].key, true);
      out->push_back(':');
      out->append(written, members[k].from, members[k].to - members[k].from);
    }
    out->push_back('}');
    return true;
  }

  bool Array(size_t depth, std::string* out) {
    ++i_;
    out->push_back('[');
    SkipSpace();
    bool first = true;
    while (v_[i_] != ']') {
      if (!first) out->push_back(',');
      first = false;
      if (!Value(depth + 1, out)) return false;
      SkipSpace();
      if (v_[i_] == ',') ++i_;
      SkipSpace();
    }
    ++i_;
    out->push_back(']');
    return true;
  }

  void SkipSpace() {
    while (i_ < v_.size() && IsSpace(static_cast<unsigned char>(v_[i_]))) ++i_;
  }

  // From the opening quote at i_ to just past the closing one.
  void SkipString() {
    const char* end = v_.data() + v_.size();
    for (++i_;; i_ += 2) {
      i_ += PlainRun<false>(v_.data() + i_, end);
      if (v_[i_] == '"') break;
    }
    ++i_;
  }

  std::string_view v_;
  size_t i_ = 0;
};

}  // namespace

bool AppendCanonical(std::string_view data, std::string* out) {
  return CanonicalWriter(data).Value(0, out);
}

}  // namespace norq::encoding::json
