/*
 * Turns YAML text into JSON text in two steps: yaml-cpp loads the whole tree, then Writer walks it
 * recursively and appends to a single output string. Node dispatches on the node type, Scalar and
 * Key ask ScalarJSON whether plain text means a null, boolean or number, and Map calls back into
 * Node for member values. Output size and remaining stack are checked at each node, and the
 * caller's string is assigned only after the whole walk succeeds.
 */
#include "openapi3/yaml_json.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "base/gofmt.h"
#include "encoding/json/number_format.h"
#include "encoding/json/stack_guard.h"
#include "encoding/json/string_codec.h"

namespace norq::openapi3::internal {

namespace json = encoding::json;

namespace {

bool IsNullText(const std::string& s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

// Resolves a plain scalar to its JSON text; false when it is a text.
bool ScalarJSON(const std::string& s, std::string* out, base::Error* err) {
  if (IsNullText(s)) {
    *out = "null";
    return true;
  }
  if (s == "true" || s == "True" || s == "TRUE") {
    *out = "true";
    return true;
  }
  if (s == "false" || s == "False" || s == "FALSE") {
    *out = "false";
    return true;
  }
  // Empty text fails, so a lone sign or a bare 0x is never taken for an integer.
  auto all_of = [](std::string_view t, auto pred) {
    if (t.empty()) return false;
    for (char c : t) {
      if (!pred(c)) return false;
    }
    return true;
  };
  auto dec = [](char c) { return c >= '0' && c <= '9'; };
  auto oct = [](char c) { return c >= '0' && c <= '7'; };
  auto hex = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  // Appends only when the value fits 64 bits: negative text goes through the signed conversion,
  // the rest through the unsigned one, so 18446744073709551615 stays exact. On overflow errno is
  // set, out stays empty and the caller goes on to the float rules.
  auto integer = [&](const std::string& digits, int base) {
    errno = 0;
    if (digits[0] == '-') {
      long long v = std::strtoll(digits.c_str(), nullptr, base);
      if (errno == 0) json::AppendInt(*out, v);
    } else {
      unsigned long long v = std::strtoull(digits.c_str(), nullptr, base);
      if (errno == 0) json::AppendUint(*out, v);
    }
    return errno == 0;
  };
  std::string_view body = s;
  if (body[0] == '-' || body[0] == '+') body.remove_prefix(1);
  out->clear();
  // Leading zeros remain decimal: 010 gives 10, while 0o10 gives 8 and 0x10 gives 16.
  // 18446744073709551616 overflows and ends as a rounded float; an overflowing hex or octal text
  // fails the float pattern at its letter and stays text.
  if (all_of(body, dec)) {
    if (integer(s[0] == '+' ? s.substr(1) : s, 10)) return true;
  } else if (s.starts_with("0o") && all_of(std::string_view(s).substr(2), oct)) {
    if (integer(s.substr(2), 8)) return true;
  } else if (s.starts_with("0x") && all_of(std::string_view(s).substr(2), hex)) {
    if (integer(s.substr(2), 16)) return true;
  }
  // [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?, .inf, .nan
  bool is_inf = body == ".inf" || body == ".Inf" || body == ".INF";
  bool is_nan = s == ".nan" || s == ".NaN" || s == ".NAN";
  if (!is_inf && !is_nan) {
    size_t i = 0, int_digits = 0, frac_digits = 0;
    while (i < body.size() && dec(body[i])) ++i, ++int_digits;
    bool dot = i < body.size() && body[i] == '.';
    if (dot) {
      ++i;
      while (i < body.size() && dec(body[i])) ++i, ++frac_digits;
    }
    // At least one digit is needed beside the dot: 5. and .5 are numbers, a lone dot or minus is
    // text.
    if (int_digits == 0 && (!dot || frac_digits == 0)) return false;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
      ++i;
      if (i < body.size() && (body[i] == '-' || body[i] == '+')) ++i;
      size_t exp_digits = 0;
      while (i < body.size() && dec(body[i])) ++i, ++exp_digits;
      if (exp_digits == 0) return false;
    }
    if (i != body.size()) return false;
  }
  out->clear();
  double d = 0;
  if (is_nan) {
    d = std::nan("");
  } else if (is_inf) {
    d = s[0] == '-' ? -INFINITY : INFINITY;
  } else {
    d = std::strtod(s.c_str(), nullptr);
  }
  // JSON has no infinity or NaN. The result is still true, as the scalar is a number, but err is
  // set, so callers must look at err before using out.
  if (!json::AppendFloat(*out, d, 64)) {
    *err = base::Errorf("json: unsupported value: %v", d);
  }
  return true;
}

// Aliases let a short text stand for a tree exponentially larger than
// itself (the "billion laughs"). Without aliases the JSON text stays within
// a small multiple of the YAML text (quotes and, with origins, a location
// per key), so output beyond kMaxYAMLExpansionRatio times the input, and
// beyond kYAMLExpansionAllowance for small texts, can only come from
// aliases expanded without end; the reading stops there with an error
// instead of exhausting memory.
constexpr size_t kMaxYAMLExpansionRatio = 64;
constexpr size_t kYAMLExpansionAllowance = size_t(1) << 20;

const base::Error errExcessiveAliasing = base::New("yaml: document contains excessive aliasing");

void AppendLocation(std::string& out, const YAML::Mark& m) {
  out += "{\"line\":";
  json::AppendInt(out, m.line + 1);
  out += ",\"column\":";
  json::AppendInt(out, m.column + 1);
  out += "}";
}

class Writer {
 public:
  Writer(bool include_origin, size_t max_size) : origin_(include_origin), max_size_(max_size) {}

  base::Error Node(const YAML::Node& n, const YAML::Mark* key_mark, std::string& out) {
    // Nesting in the input drives this recursion, so the check turns a very deep document into an
    // error before the stack runs out.
    if (json::StackLow()) return json::ErrExceededMaxDepth;
    // Every node adds to out, so this also bounds the nodes visited.
    if (out.size() > max_size_) return errExcessiveAliasing;
    switch (n.Type()) {
      case YAML::NodeType::Undefined:
      case YAML::NodeType::Null:
        out += "null";
        return {};
      case YAML::NodeType::Scalar:
        return Scalar(n, out);
      case YAML::NodeType::Sequence: {
        out.push_back('[');
        bool first = true;
        for (const auto& item : n) {
          if (!first) out.push_back(',');
          first = false;
          // Items have no key, so a mapping inside a sequence gets no key location in its
          // __origin__.
          if (auto err = Node(item, nullptr, out)) return err;
        }
        out.push_back(']');
        return {};
      }
      case YAML::NodeType::Map:
        return Map(n, key_mark, out);
    }
    return {};
  }

 private:
  base::Error Scalar(const YAML::Node& n, std::string& out) {
    const std::string& s = n.Scalar();
    // yaml-cpp gives plain scalars the tag ?, quoted ones another, so a quoted 12 stays a string
    // while a bare 12 becomes a number.
    if (n.Tag() == "?") {
      std::string text;
      base::Error err;
      if (ScalarJSON(s, &text, &err)) {
        if (err) return err;
        out += text;
        return {};
      }
    }
    json::AppendQuoted(out, s, false);
    return {};
  }

  base::Error Key(const YAML::Node& k, std::string* key) {
    if (k.Type() == YAML::NodeType::Null) {
      *key = "null";
      return {};
    }
    if (k.Type() != YAML::NodeType::Scalar) {
      return base::Errorf("invalid map key at line %d", k.Mark().line + 1);
    }
    *key = k.Scalar();
    if (k.Tag() == "?" && !IsNullText(*key)) {
      std::string text;
      base::Error err;
      // Key 0x10 becomes 16 and True becomes true. On an error the key keeps its text, so .nan is
      // accepted as a key although it fails as a value.
      if (ScalarJSON(*key, &text, &err) && !err) *key = text;
    }
    return {};
  }

  base::Error Map(const YAML::Node& n, const YAML::Mark* key_mark, std::string& out) {
    out.push_back('{');
    bool first = true;
    std::string fields;
    for (const auto& kv : n) {
      std::string key;
      if (auto err = Key(kv.first, &key)) return err;
      if (!first) out.push_back(',');
      first = false;
      json::AppendQuoted(out, key, false);
      out.push_back(':');
      // One mark serves twice: as the key location of a mapping value and as the entry in this
      // mapping's fields. In info: {title: t} on the first line, the inner mapping has key column
      // 1 and title column 8.
      YAML::Mark mark = kv.first.Mark();
      if (auto err = Node(kv.second, &mark, out)) return err;
      if (origin_) {
        if (!fields.empty()) fields.push_back(',');
        json::AppendQuoted(fields, key, false);
        fields.push_back(':');
        AppendLocation(fields, mark);
      }
    }
    if (origin_) {
      if (!first) out.push_back(',');
      out += "\"__origin__\":{";
      if (key_mark) {
        out += "\"key\":";
        AppendLocation(out, *key_mark);
        out.push_back(',');
      }
      out += "\"fields\":{" + fields + "}}";
    }
    out.push_back('}');
    return {};
  }

  bool origin_;
  size_t max_size_;
};

}  // namespace

base::Error YAMLToJSON(std::string_view text, bool include_origin, std::string* json) {
  YAML::Node root;
  try {
    root = YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    return base::New(e.what());
  }
  std::string out;
  try {
    // Up to 16384 bytes of input the 1 MiB allowance decides; 100000 bytes of input allow 6400000
    // bytes of output.
    const size_t max_size = std::max(kYAMLExpansionAllowance, text.size() * kMaxYAMLExpansionRatio);
    if (auto err = Writer(include_origin, max_size).Node(root, nullptr, out)) return err;
  } catch (const YAML::Exception& e) {
    return base::New(e.what());
  }
  *json = std::move(out);
  return {};
}

}  // namespace norq::openapi3::internal
