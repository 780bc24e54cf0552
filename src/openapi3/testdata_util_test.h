// The module's test fixtures, and helpers several test files share.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "openapi3/openapi3.h"
#include "openapi3/uri.h"

namespace norq::openapi3::testing {

inline std::string ReadTestdata(const std::string& name) {
  std::ifstream f(std::string(NORQ_TESTDATA_DIR) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The URI s, which the test expects to parse.
inline URI MustParseURI(const std::string& s) {
  URI u;
  EXPECT_FALSE(ParseURI(s, &u)) << s;
  return u;
}

// doc as JSON, which the test expects to encode.
inline std::string MustMarshal(const T& doc) {
  std::string out;
  base::Error err = doc.MarshalJSON(&out);
  EXPECT_FALSE(err) << err.Message();
  return out;
}

}  // namespace norq::openapi3::testing
