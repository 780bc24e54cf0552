// Test support: comparison of a record's JSON with a golden file written by
// the Go reference program (tools/gatewaymodels), both ways: the record
// encodes to the golden bytes, and the golden decodes to a record that
// encodes to them again.
//
// Thread-safety: test code; call from the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "encoding/json/decode.h"
#include "encoding/json/encode.h"

namespace norq::gateway::apidef::testing {

// The bytes of testdata/<name> without the line break the generator ends
// each file with, or "" (with a test failure) when missing.
inline std::string ReadTestdata(std::string_view name) {
  std::ifstream in(std::string(NORQ_TESTDATA_DIR) + "/" + std::string(name), std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing golden " << name;
  std::ostringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The record's JSON, with a test failure when it does not encode.
template <class T>
std::string JSON(const T& v) {
  std::string out;
  EXPECT_FALSE(encoding::json::Marshal(v, &out));
  return out;
}

template <class T>
void ExpectGolden(const T& value, std::string_view name) {
  SCOPED_TRACE(std::string(name));
  const std::string golden = ReadTestdata(name);
  std::string out;
  ASSERT_FALSE(encoding::json::Marshal(value, &out));
  EXPECT_EQ(out, golden);
  T back;
  ASSERT_FALSE(encoding::json::Unmarshal(golden, &back));
  std::string again;
  ASSERT_FALSE(encoding::json::Marshal(back, &again));
  EXPECT_EQ(again, golden);
}

}  // namespace norq::gateway::apidef::testing
