// The golden files the analytics tests compare with, written by
// tools/analyticsgold.
//
// Thread-safety: a plain function for tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace norq::analytics::testing {

// testdata/<name> without its final line break.
inline std::string Golden(const std::string& name) {
  std::ifstream in(std::string(NORQ_TESTDATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

}  // namespace norq::analytics::testing
