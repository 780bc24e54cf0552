// Reader of the golden files that tools/gofixtures/base writes with Go: one
// case per line, each field a Go double-quoted string literal.
//
// Thread-safety: plain functions for tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace norq::base::golden {

inline uint32_t HexValue(const std::string& line, size_t* i, int digits) {
  const uint32_t v = std::stoul(line.substr(*i, digits), nullptr, 16);
  *i += digits;
  return v;
}

// The fields of one line.
inline std::vector<std::string> SplitQuoted(const std::string& line) {
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < line.size()) {
    // Spaces separate fields only out here; the inner loop keeps those between quotes, so "a b"
    // "c" gives the two fields a b and c.
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    if (line[i] != '"') throw std::runtime_error("bad golden line: " + line);
    ++i;
    std::string field;
    // Only an unescaped quote ends the field, because an escape is consumed whole, its quote
    // included.
    while (i < line.size() && line[i] != '"') {
      if (line[i] != '\\') {
        field.push_back(line[i++]);
        continue;
      }
      const char c = line[i + 1];
      i += 2;
      switch (c) {
        case 'a':
          field.push_back('\a');
          break;
        case 'b':
          field.push_back('\b');
          break;
        case 'f':
          field.push_back('\f');
          break;
        case 'n':
          field.push_back('\n');
          break;
        case 'r':
          field.push_back('\r');
          break;
        case 't':
          field.push_back('\t');
          break;
        case 'v':
          field.push_back('\v');
          break;
        case 'x':
          field.push_back(static_cast<char>(HexValue(line, &i, 2)));
          break;
        case 'u':
          utf8::AppendRune(&field, HexValue(line, &i, 4));
          break;
        case 'U':
          utf8::AppendRune(&field, HexValue(line, &i, 8));
          break;
        default:
          // Covers the escaped quote and backslash, which stand for themselves.
          field.push_back(c);
          break;
      }
    }
    ++i;
    // An empty pair of quotes still adds a field, so later columns keep their index.
    fields.push_back(std::move(field));
  }
  return fields;
}

// Every case of testdata/<name>.
inline std::vector<std::vector<std::string>> Read(const std::string& name) {
  std::ifstream in(std::string(NORQ_TESTDATA_DIR) + "/" + name);
  // Without this a missing file would look like one with no cases, and a loop over them would
  // check nothing.
  if (!in) throw std::runtime_error("missing golden file " + name);
  std::vector<std::vector<std::string>> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) cases.push_back(SplitQuoted(line));
  }
  return cases;
}

}  // namespace norq::base::golden
