#include "gateway/certs/parse_pem.h"

#include <gtest/gtest.h>

#include "gateway/certs/rfc1423.h"
#include "gateway/certs/testing_fixtures_test.h"

namespace norq::gateway::certs {
namespace {

using testing::Fixture;
using testing::kSecret;
using testing::PlainBlocks;

TEST(ParsePEMTest, DecryptsLegacyEncryptedKeys) {
  struct Case {
    const char* fixture;
    const char* plain;  // the same key unencrypted
    const char* type;
  };
  const Case cases[] = {
      {"rsa_des_ede3.key", "rsa_pkcs1.key", "RSA PRIVATE KEY"},
      {"rsa_des.key", "rsa_pkcs1.key", "RSA PRIVATE KEY"},
      {"ec_aes256.key", "ec_sec1.key", "EC PRIVATE KEY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    std::vector<Block> blocks;
    const base::Error err = ParsePEM(Fixture(c.fixture), kSecret, &blocks);
    ASSERT_FALSE(err) << err.Message();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].Type, c.type);
    EXPECT_TRUE(blocks[0].Headers.empty());
    EXPECT_EQ(blocks[0].Bytes, PlainBlocks(c.plain).at(0).Bytes);

    const base::Error wrong = ParsePEM(Fixture(c.fixture), "wrong horse", &blocks);
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong.Message(), kErrIncorrectPassword);
  }
}

// What the RPC key lookup hands a gateway: the certificate as it was and
// the key in plain form.
TEST(ParsePEMTest, CertificateWithEncryptedKeyReencodesInPlainForm) {
  const std::string chain = Fixture("chain.pem");
  const std::string leaf = chain.substr(0, chain.find("-----END CERTIFICATE-----\n") + 26);
  std::vector<Block> blocks;
  const base::Error err = ParsePEM(leaf + Fixture("rsa_des_ede3.key"), kSecret, &blocks);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].Type, "CERTIFICATE");
  EXPECT_EQ(blocks[1].Type, "RSA PRIVATE KEY");
  EXPECT_TRUE(blocks[1].Headers.empty());
  std::string text;
  ASSERT_FALSE(EncodeBlocks(blocks, &text));
  EXPECT_EQ(text, leaf + "\n" + Fixture("rsa_pkcs1.key"));
}

// About one wrong secret in 256 leaves padding that looks right; the
// garbage it decrypts to must not be answered as the key.
TEST(ParsePEMTest, WrongSecretThatPassesThePaddingCheckFails) {
  const std::string text = Fixture("rsa_des_ede3.key");
  Block block;
  std::string_view rest;
  ASSERT_TRUE(Decode(text, &block, &rest));

  std::string lucky;
  for (int i = 0; i < 100000 && lucky.empty(); ++i) {
    const std::string candidate = "wrong-" + std::to_string(i);
    std::string plain;
    if (!DecryptPEMBlock(block, candidate, &plain)) lucky = candidate;
  }
  ASSERT_FALSE(lucky.empty());

  std::vector<Block> blocks = {Block{"kept", {}, ""}};
  const base::Error err = ParsePEM(text, lucky, &blocks);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), kErrIncorrectPassword);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].Type, "kept");
}

TEST(ParsePEMTest, TypeLosesTheFirstEncryptedWord) {
  Block block;
  std::string_view rest;
  ASSERT_TRUE(Decode(Fixture("rsa_des_ede3.key"), &block, &rest));
  block.Type = "ENCRYPTED RSA ENCRYPTED PRIVATE KEY";
  std::string text;
  ASSERT_FALSE(EncodeToMemory(block, &text));
  std::vector<Block> blocks;
  ASSERT_FALSE(ParsePEM(text, kSecret, &blocks));
  EXPECT_EQ(blocks.at(0).Type, "RSA ENCRYPTED PRIVATE KEY");
}

TEST(ParsePEMTest, DEKInfoFailures) {
  const std::string body(16, 'x');
  struct Case {
    std::string dek_info;
    std::string bytes;
    std::string want;
  };
  const Case cases[] = {
      {"DES-EDE3-CBC", body, "x509: malformed DEK-Info header"},
      {"DES-EDE3-XYZ,0011223344556677", body, "x509: unknown encryption mode"},
      {"DES-EDE3-CBC,00112233445566zz", body, "encoding/hex: invalid byte: U+007A 'z'"},
      {"DES-EDE3-CBC,001122334455667", body, "encoding/hex: odd length hex string"},
      {"DES-EDE3-CBC,\xc3\xa9", body, "encoding/hex: invalid byte: U+00C3 '\xc3\x83'"},
      {"DES-EDE3-CBC,0\x01", body, "encoding/hex: invalid byte: U+0001"},
      {"DES-EDE3-CBC,00112233445566", body, "x509: incorrect IV size"},
      {"AES-128-CBC,0011223344556677", body, "x509: incorrect IV size"},
      {"DES-CBC,0011223344556677", std::string(12, 'x'),
       "x509: encrypted PEM data is not a multiple of the block size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dek_info);
    Block block{
        "RSA PRIVATE KEY", {{"Proc-Type", "4,ENCRYPTED"}, {"DEK-Info", c.dek_info}}, c.bytes};
    std::string text;
    ASSERT_FALSE(EncodeToMemory(block, &text));
    std::vector<Block> blocks;
    const base::Error err = ParsePEM(text, kSecret, &blocks);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), c.want);
    EXPECT_EQ(err.Message().find(kSecret), std::string::npos);
  }
}

TEST(ParsePEMTest, BlocksWithoutDEKInfoPassUnchanged) {
  struct Case {
    std::string text;
    size_t blocks;
  };
  const Case cases[] = {
      {Fixture("ec_pkcs8_encrypted.key"), 1},
      {Fixture("chain.pem"), 3},
      {Fixture("public.key"), 1},
      {Fixture("garbage.pem"), 0},
      {"", 0},
      {"no PEM at all", 0},
  };
  for (const Case& c : cases) {
    std::vector<Block> blocks;
    ASSERT_FALSE(ParsePEM(c.text, "", &blocks));
    const std::vector<Block> plain = [&] {
      std::vector<Block> out;
      std::string_view rest = c.text;
      Block b;
      while (Decode(rest, &b, &rest)) out.push_back(b);
      return out;
    }();
    ASSERT_EQ(blocks.size(), c.blocks);
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(blocks[i].Type, plain[i].Type);
      EXPECT_EQ(blocks[i].Bytes, plain[i].Bytes);
    }
  }
  std::vector<Block> blocks;
  ASSERT_FALSE(ParsePEM(Fixture("ec_pkcs8_encrypted.key"), "", &blocks));
  EXPECT_EQ(blocks.at(0).Type, "ENCRYPTED PRIVATE KEY");

  // Headers other than DEK-Info stay.
  ASSERT_FALSE(ParsePEM("-----BEGIN A-----\nK: v\n\naGk=\n-----END A-----\n", "", &blocks));
  EXPECT_EQ(blocks.at(0).Headers, (std::map<std::string, std::string>{{"K", "v"}}));
}

}  // namespace
}  // namespace norq::gateway::certs
