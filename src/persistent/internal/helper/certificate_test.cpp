#include "persistent/internal/helper/certificate.h"

#include <gtest/gtest.h>

#include <string>

namespace norq::persistent::internal::helper {
namespace {

std::string Data(const std::string& name) { return std::string(NORQ_TESTDATA_DIR) + "/" + name; }

TEST(LoadCertificateAndKey, KeyFormatsAndBlockOrder) {
  struct Case {
    const char* file;
    const char* want_error;  // "" for success
  };
  const Case cases[] = {
      {"client_pkcs1.pem", ""},
      {"client_sec1.pem", ""},
      {"key_first_pkcs8.pem", ""},
      {"client_ed25519.pem", "found unknown private key type in PKCS#8 wrapping"},
      {"cert_only.pem", "no private key found"},
      {"key_only.pem", "no certificate found"},
      {"no_blocks.pem", "no certificate found"},
  };
  for (const Case& c : cases) {
    Certificate cert;
    base::Error err = LoadCertificateAndKeyFromFile(Data(c.file), &cert);
    EXPECT_EQ(err ? err.Message() : "", c.want_error) << c.file;
    if (!err) {
      EXPECT_EQ(cert.Chain.size(), 1u) << c.file;
      EXPECT_TRUE(cert.PrivateKey) << c.file;
    }
  }
}

TEST(LoadCertificateAndKey, BadKeyBlockAndMissingFile) {
  Certificate cert;
  base::Error err = LoadCertificateAndKey(
      "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", &cert);
  EXPECT_EQ(err.Message(), "failed to parse private key");

  err = LoadCertificateAndKeyFromFile("/nonexistent/key.pem", &cert);
  EXPECT_EQ(
      err.Message(),
      "failure reading certificate file: open /nonexistent/key.pem: no such file or directory");
}

}  // namespace
}  // namespace norq::persistent::internal::helper
