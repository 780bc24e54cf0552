/*
 * Runs real handshakes against one server context holding four certificates and checks which leaf
 * the client is shown for each server name. The certificates are made once for the suite, and a
 * case names the expected one by its index in that list, so their order matters.
 */
#include "initializer/certificate_choice.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "initializer/testing_certificate_test.h"

namespace norq::initializer {
namespace {

using testing::KeyType;
using testing::PresentedCertificate;
using testing::SelfSigned;

class CertificateChoiceTest : public ::testing::Test {
 protected:
  // The first certificate has an EC key and the wildcard one an RSA key:
  // a client that prefers ECDSA must still be served the RSA certificate
  // when its name matches.
  static void SetUpTestSuite() {
    certs_ = new std::vector<Certificate>{
        SelfSigned(KeyType::kEC, "first", "DNS:a.example.com"),
        SelfSigned(KeyType::kRSA, "wildcard", "DNS:*.example.org,IP:127.0.0.1"),
        SelfSigned(KeyType::kEC, "c.example.net", ""),
        SelfSigned(KeyType::kEC, "again", "DNS:a.example.com,DNS:b.example.com"),
    };
  }
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
  }

  static std::vector<Certificate>* certs_;
};

std::vector<Certificate>* CertificateChoiceTest::certs_ = nullptr;

TEST_F(CertificateChoiceTest, ServerNameChoosesTheFirstMatchingLeaf) {
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_server_method()),
                                                        SSL_CTX_free);
  // The vector is passed as a copy, so certs_ keeps its certificates for the comparison below.
  UseCertificates(ctx.get(), *certs_);
  struct Case {
    std::optional<std::string> server_name;
    size_t want;
  };
  // Index 0 is both a match and the fallback. "a.example.com" is also in certificate 3, but the
  // earlier one wins; "x.y.example.org" falls back because a wildcard covers a single label.
  const Case cases[] = {
      {std::nullopt, 0},
      {"a.example.com", 0},
      {"A.Example.COM", 0},
      {"b.example.com", 3},
      {"x.example.org", 1},
      {"x.y.example.org", 0},
      {"example.org", 0},
      {"127.0.0.1", 1},
      // Go matches no subject common name.
      {"c.example.net", 0},
      {"unknown.test", 0},
  };
  // TLS 1.2 ties the key type to the cipher suite and TLS 1.3 to the signature algorithms, so the
  // switch from EC to RSA is tried under both. All handshakes share the context, so a choice that
  // outlived its connection would show up in a later case.
  for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.server_name.value_or("(no server name)") + " version " +
                   std::to_string(version));
      std::shared_ptr<X509> presented = PresentedCertificate(ctx.get(), c.server_name, version);
      ASSERT_NE(presented, nullptr);
      EXPECT_EQ(X509_cmp(presented.get(), (*certs_)[c.want].Chain.front().get()), 0);
    }
  }
}

}  // namespace
}  // namespace norq::initializer
