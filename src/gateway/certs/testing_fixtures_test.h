// Helpers of the certs tests: the fixtures of testdata/ (made by gen.sh)
// and the DER bodies OpenSSL itself reads from them.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gateway/certs/pem.h"

namespace norq::gateway::certs::testing {

// The secret the encrypted fixtures were made with.
inline constexpr char kSecret[] = "correct horse";

inline std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(NORQ_TESTDATA_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture " << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The blocks of a fixture that holds no encrypted block.
inline std::vector<Block> PlainBlocks(const std::string& name) {
  std::vector<Block> blocks;
  const std::string text = Fixture(name);
  std::string_view rest = text;
  Block block;
  while (Decode(rest, &block, &rest)) blocks.push_back(block);
  return blocks;
}

}  // namespace norq::gateway::certs::testing
