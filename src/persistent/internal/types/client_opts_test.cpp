#include "persistent/internal/types/client_opts.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <sstream>
#include <string>

namespace norq::persistent::internal::types {
namespace {

std::string Data(const std::string& name) {
  return std::string(NORQ_SOURCE_DIR) + "/src/persistent/internal/helper/testdata/" + name;
}

// The DER certificates of a PEM file.
std::vector<std::string> Der(const std::string& file) {
  std::ifstream in(Data(file));
  std::stringstream pem;
  pem << in.rdbuf();
  const std::string text = pem.str();
  BIO* bio = BIO_new_mem_buf(text.data(), int(text.size()));
  std::vector<std::string> out;
  while (X509* c = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    unsigned char* der = nullptr;
    const int n = i2d_X509(c, &der);
    out.emplace_back(reinterpret_cast<char*>(der), size_t(n));
    OPENSSL_free(der);
    X509_free(c);
  }
  BIO_free(bio);
  return out;
}

TEST(GetTLSConfig, NeedsSSL) {
  ClientOpts o;
  helper::TLSConfig cfg;
  EXPECT_EQ(o.GetTLSConfig(&cfg).Message(), "error getting tls config when ssl is disabled");
}

TEST(GetTLSConfig, DefaultsLeaveVerificationToTheClient) {
  ClientOpts o;
  o.UseSSL = true;
  helper::TLSConfig cfg;
  ASSERT_FALSE(o.GetTLSConfig(&cfg));
  EXPECT_FALSE(cfg.RootCAs);
  EXPECT_FALSE(cfg.InsecureSkipVerify);
  EXPECT_FALSE(cfg.VerifyPeerCertificate);
  EXPECT_TRUE(cfg.Certificates.empty());

  o.SSLInsecureSkipVerify = true;
  ASSERT_FALSE(o.GetTLSConfig(&cfg));
  EXPECT_TRUE(cfg.InsecureSkipVerify);
  EXPECT_FALSE(cfg.VerifyPeerCertificate);
}

TEST(GetTLSConfig, AllowInvalidHostnamesStillVerifiesTheChain) {
  ClientOpts o;
  o.UseSSL = true;
  o.SSLAllowInvalidHostnames = true;
  o.SSLCAFile = Data("ca.pem");
  helper::TLSConfig cfg;
  ASSERT_FALSE(o.GetTLSConfig(&cfg));
  ASSERT_TRUE(cfg.VerifyPeerCertificate);
  EXPECT_TRUE(cfg.InsecureSkipVerify);
  // server.pem names db.example, not the host dialled: accepted.
  EXPECT_FALSE(cfg.VerifyPeerCertificate(Der("server.pem")));
  EXPECT_TRUE(cfg.VerifyPeerCertificate(Der("self_signed.pem")));
  EXPECT_TRUE(cfg.VerifyPeerCertificate({}));
  EXPECT_TRUE(cfg.VerifyPeerCertificate({"not a certificate"}));

  // Another CA in the file: the chain no longer verifies.
  o.SSLCAFile = Data("other_ca.pem");
  ASSERT_FALSE(o.GetTLSConfig(&cfg));
  EXPECT_TRUE(cfg.VerifyPeerCertificate(Der("server.pem")));

  // With InsecureSkipVerify as well, the chain is still verified.
  o.SSLInsecureSkipVerify = true;
  o.SSLCAFile.clear();
  ASSERT_FALSE(o.GetTLSConfig(&cfg));
  EXPECT_TRUE(cfg.VerifyPeerCertificate(Der("self_signed.pem")));
}

TEST(GetTLSConfig, FileErrors) {
  ClientOpts o;
  o.UseSSL = true;
  o.SSLCAFile = "/nonexistent/ca.pem";
  helper::TLSConfig cfg;
  EXPECT_EQ(o.GetTLSConfig(&cfg).Message(),
            "can't load CA certificates:open /nonexistent/ca.pem: no such file or directory");

  o.SSLCAFile = Data("ca.pem");
  o.SSLPEMKeyfile = Data("cert_only.pem");
  EXPECT_EQ(o.GetTLSConfig(&cfg).Message(), "no private key found");
  EXPECT_TRUE(cfg.RootCAs);  // what was built before the failure comes back

  o.SSLPEMKeyfile = Data("client_pkcs1.pem");
  ASSERT_FALSE(o.GetTLSConfig(&cfg));
  ASSERT_EQ(cfg.Certificates.size(), 1u);
  EXPECT_EQ(cfg.CertificateFile, o.SSLPEMKeyfile);
}

}  // namespace
}  // namespace norq::persistent::internal::types
