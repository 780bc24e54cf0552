#include "gateway/certs/pem.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <memory>

#include "gateway/certs/testing_fixtures_test.h"

namespace norq::gateway::certs {
namespace {

using testing::Fixture;

std::vector<Block> DecodeAll(std::string_view data) {
  std::vector<Block> blocks;
  Block block;
  while (Decode(data, &block, &data)) blocks.push_back(block);
  return blocks;
}

TEST(PEMDecodeTest, Forms) {
  using Headers = std::map<std::string, std::string>;
  struct Want {
    std::string type;
    Headers headers;
    std::string bytes;
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<Want> want;
  };
  const Case cases[] = {
      {"at the very start, text around it ignored",
       "-----BEGIN A-----\naGk=\n-----END A-----\ntrailing words",
       {{"A", {}, "hi"}}},
      {"after other text, CRLF lines, headers trimmed",
       "junk\r\n-----BEGIN B C-----\r\nProc-Type: 4,ENCRYPTED\r\nDEK-Info :  X,00 \r\n\r\n"
       "aG\r\nk=\r\n-----END B C-----\r\n",
       {{"B C", {{"Proc-Type", "4,ENCRYPTED"}, {"DEK-Info", "X,00"}}, "hi"}}},
      {"header names and values trimmed of Unicode white space",
       "-----BEGIN A-----\nComment:\u00a0c\u3000\n\naGk=\n-----END A-----\n",
       {{"A", {{"Comment", "c"}}, "hi"}}},
      {"blanks and tabs in the body",
       "-----BEGIN A-----\na G\tk =\n-----END A-----\n",
       {{"A", {}, "hi"}}},
      {"empty body", "-----BEGIN A-----\n-----END A-----\n", {{"A", {}, ""}}},
      {"two blocks in order",
       "-----BEGIN A-----\naGk=\n-----END A-----\n-----BEGIN B-----\nYnll\n-----END B-----\n",
       {{"A", {}, "hi"}, {"B", {}, "bye"}}},
      {"bad base64 skipped, the next block found",
       "-----BEGIN A-----\n!!!!\n-----END A-----\n-----BEGIN B-----\nYnll\n-----END B-----\n",
       {{"B", {}, "bye"}}},
      {"END of another type skipped",
       "-----BEGIN A-----\naGk=\n-----END B-----\n-----BEGIN B-----\nYnll\n-----END B-----\n",
       {{"B", {}, "bye"}}},
      {"text after the END line skipped", "-----BEGIN A-----\naGk=\n-----END A----- x\n", {}},
      {"BEGIN line without dashes", "-----BEGIN A\naGk=\n-----END A-----\n", {}},
      {"headers running to the end", "-----BEGIN A-----\nK: v\n", {}},
      {"no END line", "-----BEGIN A-----\naGk=\n", {}},
      {"no block", "nothing here", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Block> got = DecodeAll(c.text);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Type, c.want[i].type);
      EXPECT_EQ(got[i].Headers, c.want[i].headers);
      EXPECT_EQ(got[i].Bytes, c.want[i].bytes);
    }
  }
}

TEST(PEMEncodeTest, HeadersAndLines) {
  Block block;
  block.Type = "RSA PRIVATE KEY";
  block.Headers = {{"DEK-Info", "DES-CBC,00"}, {"Comment", "c"}, {"Proc-Type", "4,ENCRYPTED"}};
  block.Bytes = std::string(49, 'x');
  std::string out;
  ASSERT_FALSE(EncodeToMemory(block, &out));
  EXPECT_EQ(out,
            "-----BEGIN RSA PRIVATE KEY-----\n"
            "Proc-Type: 4,ENCRYPTED\n"
            "Comment: c\n"
            "DEK-Info: DES-CBC,00\n"
            "\n"
            "eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4\n"
            "eA==\n"
            "-----END RSA PRIVATE KEY-----\n");

  Block back;
  std::string_view rest;
  ASSERT_TRUE(Decode(out, &back, &rest));
  EXPECT_EQ(back.Headers, block.Headers);
  EXPECT_EQ(back.Bytes, block.Bytes);

  ASSERT_FALSE(EncodeToMemory(Block{"A", {}, ""}, &out));
  EXPECT_EQ(out, "-----BEGIN A-----\n-----END A-----\n");

  const base::Error err = EncodeToMemory(Block{"A", {{"a:b", "v"}}, ""}, &out);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "pem: cannot encode a header key that contains a colon");
}

// OpenSSL writes the same layout, so fixtures come back byte for byte.
TEST(PEMEncodeTest, BlocksJoinedWithANewline) {
  const std::string chain = Fixture("chain.pem");
  const std::string key = Fixture("rsa_pkcs1.key");
  std::vector<Block> blocks = DecodeAll(chain);
  const std::vector<Block> key_blocks = DecodeAll(key);
  blocks.insert(blocks.end(), key_blocks.begin(), key_blocks.end());
  ASSERT_EQ(blocks.size(), 4u);

  std::string out;
  ASSERT_FALSE(EncodeBlocks(blocks, &out));
  std::string want;
  for (std::string_view rest = chain; !rest.empty();) {
    const size_t end = rest.find("-----END CERTIFICATE-----\n") + 26;
    want += std::string(rest.substr(0, end)) + "\n";
    rest.remove_prefix(end);
  }
  want += key;
  EXPECT_EQ(out, want);

  ASSERT_FALSE(EncodeBlocks({}, &out));
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace norq::gateway::certs
