// Reads the module's test fixtures.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace norq::openapi3::testing {

inline std::string ReadTestdata(const std::string& name) {
  std::ifstream f(std::string(NORQ_TESTDATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace norq::openapi3::testing
