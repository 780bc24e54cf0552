#include "gateway/certs/private_key.h"

#include <gtest/gtest.h>

#include "gateway/certs/testing_fixtures_test.h"

namespace norq::gateway::certs {
namespace {

using testing::PlainBlocks;

TEST(PrivateKeyTest, RecognisedForms) {
  for (const char* name :
       {"rsa_pkcs1.key", "rsa_pkcs8.key", "ec_sec1.key", "ec_pkcs8.key", "ed25519_pkcs8.key"}) {
    EXPECT_TRUE(IsPrivateKeyDER(PlainBlocks(name).at(0).Bytes)) << name;
  }
  const std::string der = PlainBlocks("rsa_pkcs1.key").at(0).Bytes;
  for (const std::string& bad :
       {std::string(), std::string("garbage"), der + "x", der.substr(0, der.size() - 1),
        PlainBlocks("public.key").at(0).Bytes, PlainBlocks("chain.pem").at(0).Bytes}) {
    EXPECT_FALSE(IsPrivateKeyDER(bad));
    std::shared_ptr<EVP_PKEY> key;
    const base::Error err = parsePrivateKey(bad, &key);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), kErrParsePrivateKey);
    EXPECT_EQ(key, nullptr);
  }
}

}  // namespace
}  // namespace norq::gateway::certs
