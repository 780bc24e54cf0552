/*
 * Checks NewTLSConfig through its returned error, the flags of the resulting configuration and the
 * warnings it logs. The first test needs no real certificates: it uses absent paths and a
 * temporary file without PEM data to reach the warnings and failures. The second loads a real
 * authority and key pair named by environment variables, and is skipped without them.
 */
#include "analytics/ulvos/exporters/tls_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "analytics/logger/log.h"
#include "analytics/ulvos/testing_log_capture.h"

namespace norq::analytics::ulvos::exporters {
namespace {

TLSConfig Settings(std::string cert, std::string key, std::string ca, bool insecure = false,
                   std::string serverName = "") {
  TLSConfig c;
  c.CertFile = std::move(cert);
  c.KeyFile = std::move(key);
  c.CAFile = std::move(ca);
  c.ServerName = std::move(serverName);
  c.InsecureSkipVerify = insecure;
  return c;
}

// The process id in the name keeps parallel runs apart. The stream is a temporary that closes at
// the end of its statement, so the text is on disk before the path is returned.
std::string WriteTemp(const std::string& name, const std::string& text) {
  std::string path = ::testing::TempDir() + "/" + std::to_string(::getpid()) + "_" + name;
  std::ofstream(path) << text;
  return path;
}

TEST(NewTLSConfigTest, SettingsAndFailures) {
  const auto log = analytics::logger::Log().WithField("prefix", "t");
  std::shared_ptr<const ClientTLSConfig> out;
  EXPECT_EQ(NewTLSConfig({}, nullptr, &out).Message(), "logger cannot be nil");

  testing::LogCapture logs;
  // Succeeds although the certificate does not exist: without a key the path is never opened, and
  // the half-set pair only gives a warning.
  ASSERT_FALSE(NewTLSConfig(Settings("/nonexistent/cert.pem", "", ""), &log, &out));
  EXPECT_FALSE(out->HasClientCertificate);
  EXPECT_TRUE(logs.Has("Only one of ssl_cert_file and ssl_key_file"));

  ASSERT_FALSE(NewTLSConfig(Settings("", "", "", true, "splunk.example"), &log, &out));
  EXPECT_TRUE(out->InsecureSkipVerify);
  EXPECT_EQ(out->ServerName, "splunk.example");
  EXPECT_TRUE(logs.Has("ssl_insecure_skip_verify is set to true"));

  // A readable file without a certificate. It serves as the CA file first and then as both halves
  // of the key pair, reaching two different errors.
  const std::string noPEM = WriteTemp("empty-ca.pem", "not a certificate\n");
  // Verification is off here, yet the CA file is still parsed and its failure still returned.
  base::Error err = NewTLSConfig(Settings("", "", noPEM, true), &log, &out);
  EXPECT_EQ(err.Message(),
            "failed to parse CA certificate from file \"" + noPEM + "\": invalid PEM data");
  err = NewTLSConfig(Settings("", "", "/nonexistent/ca.pem"), &log, &out);
  // A match at position 0 means the message starts with this text. What follows is the system's
  // wording of the error, which is left unchecked because it varies by platform.
  EXPECT_EQ(err.Message().rfind("failed to read CA certificate file \"/nonexistent/ca.pem\": ", 0),
            0u)
      << err.Message();
  // Both names are set, so this time the files are opened, and loading the certificate fails. The
  // message ends in OpenSSL's own text, so again only the start is compared.
  err = NewTLSConfig(Settings(noPEM, noPEM, ""), &log, &out);
  EXPECT_EQ(
      err.Message().rfind(
          "failed to load cert/key pair(cert: \"" + noPEM + "\", key: \"" + noPEM + "\"): ", 0),
      0u)
      << err.Message();
  std::remove(noPEM.c_str());
}

// The test services' authority and client pair (scripts/test-services).
TEST(NewTLSConfigTest, LoadsAuthorityAndKeyPair) {
  const char* ca = std::getenv("NORQ_TEST_REDIS_TLS_CA");
  const char* cert = std::getenv("NORQ_TEST_REDIS_TLS_CERT");
  const char* key = std::getenv("NORQ_TEST_REDIS_TLS_KEY");
  if (ca == nullptr || cert == nullptr || key == nullptr) GTEST_SKIP() << "no TLS files";
  const auto log = analytics::logger::Log().WithField("prefix", "t");
  std::shared_ptr<const ClientTLSConfig> out;
  testing::LogCapture logs;
  // Verification is off so that the warning about an unused CA can be checked, and HasRootCAs
  // shows that the authority is loaded all the same.
  ASSERT_FALSE(NewTLSConfig(Settings(cert, key, ca, true), &log, &out));
  EXPECT_TRUE(out->HasClientCertificate);
  EXPECT_TRUE(out->HasRootCAs);
  EXPECT_NE(out->Context, nullptr);
  EXPECT_TRUE(logs.Has("ssl_ca_file is set but ssl_insecure_skip_verify is true"));
}

}  // namespace
}  // namespace norq::analytics::ulvos::exporters
