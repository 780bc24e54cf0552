/*
 * Finds one key's value in a raw struct tag, and splits such a value into its name and options.
 * Lookup cuts pairs off the front of the tag from left to right and unescapes only the value whose
 * key matches. TagValue works on text that is already unquoted, so a caller hands it what Lookup
 * or Get returned.
 */
#include "reflect/struct_tag.h"

namespace norq::reflect {

namespace {

// strconv.Unquote for the double-quoted strings a tag value is written as.
std::optional<std::string> UnquoteTagValue(std::string_view q) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
  q = q.substr(1, q.size() - 2);
  std::string out;
  out.reserve(q.size());
  for (size_t i = 0; i < q.size(); ++i) {
    char c = q[i];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    // A backslash in last place has nothing to escape, so the value is rejected.
    if (++i >= q.size()) return std::nullopt;
    switch (q[i]) {
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '"':
        out.push_back('"');
        break;
      case '\'':
        out.push_back('\'');
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> StructTag::Lookup(std::string_view key) const {
  std::string_view tag = raw_;
  while (!tag.empty()) {
    size_t i = 0;
    while (i < tag.size() && tag[i] == ' ') ++i;
    tag = tag.substr(i);
    if (tag.empty()) break;
    i = 0;
    while (i < tag.size() && tag[i] > ' ' && tag[i] != ':' && tag[i] != '"' && tag[i] != 0x7f) ++i;
    // The key must be non-empty and directly followed by a colon and a quote; testing i + 1
    // against the size first keeps tag[i + 1] in range.
    if (i == 0 || i + 1 >= tag.size() || tag[i] != ':' || tag[i + 1] != '"') break;
    std::string_view name = tag.substr(0, i);
    tag = tag.substr(i + 1);
    i = 1;
    while (i < tag.size() && tag[i] != '"') {
      // Steps over the escaped character so that \" does not close the value. This may carry i
      // past the end, which the size check after the loop catches.
      if (tag[i] == '\\') ++i;
      ++i;
    }
    if (i >= tag.size()) break;
    std::string_view qvalue = tag.substr(0, i + 1);
    tag = tag.substr(i + 1);
    // The first match decides: if its value cannot be unquoted the result is empty, and later
    // pairs are not tried.
    if (name == key) return UnquoteTagValue(qvalue);
  }
  return std::nullopt;
}

TagValue::TagValue(std::string_view value) {
  size_t comma = value.find(',');
  if (comma == std::string_view::npos) {
    name_ = value;
    return;
  }
  name_ = value.substr(0, comma);
  options_ = value.substr(comma + 1);
}

bool TagValue::HasOption(std::string_view opt) const {
  std::string_view s = options_;
  while (!s.empty()) {
    size_t comma = s.find(',');
    // On the last option comma is npos, and substr then takes all that remains.
    std::string_view cur = s.substr(0, comma);
    if (cur == opt) return true;
    if (comma == std::string_view::npos) break;
    s = s.substr(comma + 1);
  }
  return false;
}

}  // namespace norq::reflect
