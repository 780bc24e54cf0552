/*
 * Runs ParsePEMCertificate over fixture texts joined in different orders. The first tests follow a
 * full chain into the leaf's extension list and show whose hash the identifier is. The later ones
 * vary the key's form, the number of keys and the blocks around the chain, comparing exact error
 * texts. PlainBlocks supplies the expected DER bytes independently of ParsePEMCertificate.
 */
#include "gateway/certs/tls_certificate.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "gateway/certs/testing_fixtures_test.h"
#include "gateway/internal/crypto/hex_sha256.h"

namespace norq::gateway::certs {
namespace {

using internal::crypto::HexSHA256;
using testing::Fixture;
using testing::kSecret;
using testing::PlainBlocks;

// The zeroed buffer makes a subject without a common name come back as an empty string; a longer
// name is cut to 255 characters.
std::string CommonName(X509* cert) {
  char cn[256] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
  return cn;
}

TEST(ParsePEMCertificateTest, ChainOfLeafIntermediateAndRoot) {
  TLSCertificate cert;
  const base::Error err =
      ParsePEMCertificate(Fixture("chain.pem") + Fixture("ec_aes256.key"), kSecret, &cert);
  ASSERT_FALSE(err) << err.Message();

  const std::vector<Block> blocks = PlainBlocks("chain.pem");
  ASSERT_EQ(cert.Certificate.size(), 3u);
  for (size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(cert.Certificate[i], blocks[i].Bytes);
  ASSERT_NE(cert.PrivateKey, nullptr);
  EXPECT_EQ(EVP_PKEY_get_base_id(cert.PrivateKey.get()), EVP_PKEY_EC);
  ASSERT_NE(cert.Leaf.Parsed, nullptr);
  EXPECT_EQ(CommonName(cert.Leaf.Parsed.get()), "leaf.norq.test");

  // The identifier first, then the leaf's own extensions in order.
  const int own = X509_get_ext_count(cert.Leaf.Parsed.get());
  // One more than the certificate's own count, for the identifier in front. The ASSERT also keeps
  // the indexing below within the list.
  ASSERT_EQ(cert.Leaf.Extensions.size(), static_cast<size_t>(own) + 1);
  EXPECT_EQ(cert.Leaf.Extensions[0].Id, "");
  EXPECT_FALSE(cert.Leaf.Extensions[0].Critical);
  EXPECT_EQ(cert.Leaf.Extensions[0].Value, HexSHA256(blocks[0].Bytes));
  EXPECT_EQ(cert.Leaf.Extensions[1].Id, "2.5.29.17");  // subjectAltName
  EXPECT_NE(cert.Leaf.Extensions[1].Value.find("leaf.norq.test"), std::string::npos);
}

// Two certificates issued under one root must not share an identifier.
TEST(ParsePEMCertificateTest, IdentifierIsTheLeafs) {
  TLSCertificate a;
  TLSCertificate b;
  ASSERT_FALSE(ParsePEMCertificate(Fixture("chain.pem"), "", &a));
  ASSERT_FALSE(ParsePEMCertificate(Fixture("other_chain.pem"), "", &b));
  // Equal last blocks show that both chains end in the same root, so a hash of the last block
  // would make the two identifiers equal and fail the next check.
  EXPECT_EQ(a.Certificate.back(), b.Certificate.back());
  EXPECT_NE(a.Leaf.Extensions[0].Value, b.Leaf.Extensions[0].Value);
  EXPECT_EQ(b.Leaf.Extensions[0].Value, HexSHA256(b.Certificate.front()));
  // The text holds only certificates, so no block sets the key and the pointer stays null.
  EXPECT_EQ(a.PrivateKey, nullptr);
}

// Each key follows the same valid chain, so the outcome depends on the key and secret alone. Both
// RSA and EC keys appear in their own format and in PKCS#8, and the last three rows must fail with
// the exact text given.
TEST(ParsePEMCertificateTest, KeyForms) {
  struct Case {
    const char* key;
    const char* secret;
    int want_type;  // EVP_PKEY_NONE when want_error is set
    std::string want_error;
  };
  const Case cases[] = {
      {"rsa_pkcs1.key", "", EVP_PKEY_RSA, ""},
      {"rsa_pkcs8.key", "", EVP_PKEY_RSA, ""},
      {"ec_sec1.key", "", EVP_PKEY_EC, ""},
      {"ec_pkcs8.key", "", EVP_PKEY_EC, ""},
      {"rsa_des.key", kSecret, EVP_PKEY_RSA, ""},
      {"rsa_des_ede3.key", kSecret, EVP_PKEY_RSA, ""},
      {"rsa_des_ede3.key", "wrong horse", EVP_PKEY_NONE, "x509: decryption password incorrect"},
      {"ed25519_pkcs8.key", "", EVP_PKEY_NONE,
       "tls: found unknown private key type in PKCS#8 wrapping"},
      {"ec_pkcs8_encrypted.key", kSecret, EVP_PKEY_NONE, "tls: failed to parse private key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    TLSCertificate cert;
    const base::Error err =
        ParsePEMCertificate(Fixture("chain.pem") + Fixture(c.key), c.secret, &cert);
    // Success is compared as an empty text, so one check covers both an unexpected failure and a
    // wrong message.
    EXPECT_EQ(err ? err.Message() : "", c.want_error);
    if (c.want_error.empty()) {
      ASSERT_NE(cert.PrivateKey, nullptr);
      EXPECT_EQ(EVP_PKEY_get_base_id(cert.PrivateKey.get()), c.want_type);
    } else {
      // The chain was read before the key failed, so an empty list here shows that no partial
      // result reached the caller's object.
      EXPECT_TRUE(cert.Certificate.empty());
    }
  }
}

// The RSA key comes first and the EC key last, with the chain between them, so an EC result means
// that the last key won.
TEST(ParsePEMCertificateTest, ALaterKeyReplacesAnEarlierOne) {
  TLSCertificate cert;
  ASSERT_FALSE(ParsePEMCertificate(
      Fixture("rsa_pkcs1.key") + Fixture("chain.pem") + Fixture("ec_sec1.key"), "", &cert));
  EXPECT_EQ(EVP_PKEY_get_base_id(cert.PrivateKey.get()), EVP_PKEY_EC);
}

// The first five rows end with no chain at all. In the last one the two-byte body joins the chain
// first and is taken as the leaf, so parsing fails although a good chain follows.
TEST(ParsePEMCertificateTest, Failures) {
  const std::string chain = Fixture("chain.pem");
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"only a key", Fixture("ec_sec1.key"), "Can't find CERTIFICATE block"},
      // A public key is no certificate: it neither joins a chain nor
      // stands for one.
      {"only a public key", Fixture("public.key"), "Can't find CERTIFICATE block"},
      {"garbage", Fixture("garbage.pem"), "Can't find CERTIFICATE block"},
      {"no text", "", "Can't find CERTIFICATE block"},
      {"a first block that is no certificate",
       "-----BEGIN CERTIFICATE-----\naGk=\n-----END CERTIFICATE-----\n" + chain,
       "x509: malformed certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLSCertificate cert;
    const base::Error err = ParsePEMCertificate(c.text, "", &cert);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), c.want);
  }
}

// The public key stands before the chain: if it were let in, the count would be 4 and it would
// take the leaf's place.
TEST(ParsePEMCertificateTest, PublicKeyBesideAChainIsLeftOut) {
  TLSCertificate cert;
  ASSERT_FALSE(ParsePEMCertificate(Fixture("public.key") + Fixture("chain.pem"), "", &cert));
  ASSERT_EQ(cert.Certificate.size(), 3u);
  EXPECT_EQ(CommonName(cert.Leaf.Parsed.get()), "leaf.norq.test");
}

}  // namespace
}  // namespace norq::gateway::certs
