/*
 * Runs getTLSConfig with a real CertificateLoader against PEM files in a temporary directory and
 * inspects the SSL_CTX it returns, directly or through a handshake. The fixture writes one
 * self-signed pair in three forms (certificate alone, key alone, both together), so that cases can
 * combine good, swapped and absent files. The certificate/key pair and the ssl_certificates list
 * fail in different ways: a bad pair returns its loading error, while a bad identifier is skipped
 * and is an error only when no certificate is left. Tests that need particular names or key types
 * build their certificates with the testing helpers.
 */
#include "initializer/tls_config.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "initializer/testing_certificate_test.h"
#include "logger/logger.h"

namespace norq::initializer {
namespace {

// A self-signed EC certificate and its key, written as PEM files in a
// temporary directory.
class TLSConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable
    // array.
    char dir_template[] = "/tmp/norq-tls-XXXXXX";
    dir_ = mkdtemp(dir_template);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Both times are offsets in seconds from now, which makes the certificate valid for one hour.
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    // Signing comes last because the signature covers the serial number, validity and public key
    // set above.
    X509_sign(cert, key, EVP_sha256());
    cert_file_ = dir_ + "/cert.pem";
    key_file_ = dir_ + "/key.pem";
    both_file_ = dir_ + "/both.pem";
    Write(cert_file_, [&](FILE* f) { PEM_write_X509(f, cert); });
    Write(key_file_,
          [&](FILE* f) { PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr); });
    // An ssl_certificates identifier names a single file, so certificate and key have to stand in
    // the same one.
    Write(both_file_, [&](FILE* f) {
      PEM_write_X509(f, cert);
      PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    });
    // The certificate holds its own reference to the key, so each of the two is released once.
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Closing the stream flushes it, so the loader later reads a complete file.
  template <class F>
  static void Write(const std::string& path, F body) {
    FILE* f = std::fopen(path.c_str(), "w");
    body(f);
    std::fclose(f);
  }

  std::string dir_, cert_file_, key_file_, both_file_;
  CertificateLoader loader_;
};

// The pointer is borrowed from the context and must not be freed; null means that no certificate
// was installed.
bool HasCertificate(SSL_CTX* ctx) { return SSL_CTX_get0_certificate(ctx) != nullptr; }

TEST_F(TLSConfigTest, Cases) {
  struct Case {
    std::string name;
    config::ServerOptions options;
    bool want_ctx;
    bool want_cert;
    std::string want_error;
  };
  config::ServerOptions off;
  config::ServerOptions pair;
  pair.UseSSL = true;
  pair.Certificate.CertFile = cert_file_;
  pair.Certificate.KeyFile = key_file_;
  pair.MinVersion = 771;
  // This and the next two options start as copies of pair and change one field, so a failing row
  // points to that field.
  config::ServerOptions unknown_ciphers = pair;
  unknown_ciphers.Ciphers = {"NO_SUCH_SUITE"};
  config::ServerOptions missing_key = pair;
  missing_key.Certificate.KeyFile = dir_ + "/absent.pem";
  config::ServerOptions swapped = pair;
  // The certificate path now names a readable file that holds only a key block.
  swapped.Certificate.CertFile = key_file_;
  config::ServerOptions ids;
  ids.UseSSL = true;
  // absent.pem is never created and cert_file_ has no key block; both_file_ holds the certificate
  // and its key, and one usable identifier is enough for a context.
  ids.SSLCertificates = {dir_ + "/absent.pem", cert_file_, both_file_};
  config::ServerOptions failing_ids;
  failing_ids.UseSSL = true;
  failing_ids.SSLCertificates = {dir_ + "/absent.pem", key_file_};
  const Case cases[] = {
      {"ssl off", off, false, false, ""},
      {"certificate and key files", pair, true, true, ""},
      {"unknown cipher names are ignored", unknown_ciphers, true, true, ""},
      {"missing key file", missing_key, false, false,
       "open " + dir_ + "/absent.pem: no such file or directory"},
      {"no certificate in the cert file", swapped, false, false,
       "tls: failed to find any PEM data in certificate input"},
      {"identifiers: failures skipped", ids, true, true, ""},
      {"identifiers: all failing", failing_ids, false, false, kNoCertificateLoaded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [ctx, err] = getTLSConfig("secret", loader_, c.options);
    // No error is mapped to an empty text, so one comparison covers rows that succeed and rows
    // that fail.
    EXPECT_EQ(err ? err.Message() : "", c.want_error);
    // A failed ASSERT leaves the whole test, so the rows after it are not run.
    ASSERT_EQ(ctx != nullptr, c.want_ctx);
    if (ctx) {
      EXPECT_EQ(HasCertificate(ctx.get()), c.want_cert);
    }
  }
}

TEST_F(TLSConfigTest, ConfiguredSuitesAndMinimumVersionAreApplied) {
  config::ServerOptions options;
  options.UseSSL = true;
  options.Certificate.CertFile = cert_file_;
  options.Certificate.KeyFile = key_file_;
  options.MinVersion = 771;
  // The option takes the IANA suite name, while OpenSSL reports the same suite as
  // ECDHE-ECDSA-AES128-GCM-SHA256. The suite needs an ECDSA key, which the fixture's P-256 key is.
  options.Ciphers = {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"};
  auto [ctx, err] = getTLSConfig("", loader_, options);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(SSL_CTX_get_min_proto_version(ctx.get()), 771);
  int tls12 = 0;
  STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(ctx.get());
  for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i) {
    const SSL_CIPHER* cipher = sk_SSL_CIPHER_value(ciphers, i);
    // OpenSSL configures TLS 1.3 suites separately but lists them in the same stack, so they are
    // left out of the check.
    if (std::string(SSL_CIPHER_get_version(cipher)) != "TLSv1.3") {
      ++tls12;
      EXPECT_EQ(std::string(SSL_CIPHER_get_name(cipher)), "ECDHE-ECDSA-AES128-GCM-SHA256");
    }
  }
  // The loop would pass without a single comparison if no older suite were listed; the count rules
  // that out.
  EXPECT_EQ(tls12, 1);
}

TEST_F(TLSConfigTest, CertificateFilesAreChosenByServerName) {
  const Certificate first = testing::SelfSigned(testing::KeyType::kEC, "first", "DNS:first.test");
  const Certificate second =
      testing::SelfSigned(testing::KeyType::kEC, "second", "DNS:second.test");
  const std::string first_file = dir_ + "/first.pem";
  const std::string second_file = dir_ + "/second.pem";
  std::ofstream(first_file) << testing::PEMOf(first);
  std::ofstream(second_file) << testing::PEMOf(second);
  config::ServerOptions options;
  options.UseSSL = true;
  options.SSLCertificates = {dir_ + "/absent.pem", first_file, second_file};
  auto [ctx, err] = getTLSConfig("", loader_, options);
  ASSERT_FALSE(err) << err.Message();
  // other.test matches neither certificate and is served the first one that loaded, not the first
  // identifier, whose file is absent.
  for (const auto& [name, want] :
       {std::pair{"second.test", &second}, {"first.test", &first}, {"other.test", &first}}) {
    SCOPED_TRACE(name);
    std::shared_ptr<X509> presented =
        testing::PresentedCertificate(ctx.get(), std::string(name), TLS1_3_VERSION);
    ASSERT_NE(presented, nullptr);
    EXPECT_EQ(X509_cmp(presented.get(), want->Chain.front().get()), 0);
  }
}

// A certificate file whose key is encrypted in the legacy PEM form, as
// stored private certificates are: decrypted with the configured secret.
TEST_F(TLSConfigTest, EncryptedKeysAreDecryptedWithTheSecret) {
  const Certificate cert = testing::SelfSigned(testing::KeyType::kRSA, "enc", "DNS:enc.test");
  const std::string secret = "s3cret-value";
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(bio.get(), cert.Chain.front().get());
  // The traditional writer is needed for the DEK-Info header; the writer used in SetUp produces
  // PKCS#8, which has none.
  PEM_write_bio_PrivateKey_traditional(bio.get(), cert.PrivateKey.get(), EVP_des_ede3_cbc(),
                                       reinterpret_cast<const unsigned char*>(secret.data()),
                                       static_cast<int>(secret.size()), nullptr, nullptr);
  char* data = nullptr;
  // data points into the buffer of the BIO, so the text is copied into pem while bio still owns
  // it.
  const long size = BIO_get_mem_data(bio.get(), &data);
  const std::string pem(data, static_cast<size_t>(size));
  // Guards the premise of the test: without this header the key would not be in the legacy
  // encrypted form.
  ASSERT_NE(pem.find("DEK-Info: DES-EDE3-CBC,"), std::string::npos);
  const std::string file = dir_ + "/encrypted.pem";
  std::ofstream(file) << pem;

  std::string logged;
  // The log is captured because the reason for a skipped certificate appears there, while the
  // returned error says only that none could be loaded.
  logger::GetLogger().SetOutput([&](std::string_view line) { logged += line; });
  config::ServerOptions options;
  options.UseSSL = true;
  options.SSLCertificates = {file};
  for (const auto& [given, want_cert] : {std::pair{secret, true}, {std::string("wrong"), false}}) {
    SCOPED_TRACE(given);
    auto [ctx, err] = getTLSConfig(given, loader_, options);
    if (want_cert) {
      EXPECT_FALSE(err) << err.Message();
      ASSERT_NE(ctx, nullptr);
      EXPECT_EQ(X509_cmp(SSL_CTX_get0_certificate(ctx.get()), cert.Chain.front().get()), 0);
    } else {
      // The only certificate failed, so the server must not start.
      EXPECT_EQ(err.Message(), kNoCertificateLoaded);
      EXPECT_EQ(ctx, nullptr);
    }
  }
  // The callback refers to the local string logged, so it is removed before that string goes out
  // of scope.
  logger::GetLogger().SetOutput(nullptr);
  EXPECT_NE(logged.find("Error while parsing certificate: " + file +
                        " x509: decryption password incorrect"),
            std::string::npos)
      << logged;
  // The correct secret must not show up in the log of either run.
  EXPECT_EQ(logged.find(secret), std::string::npos);
}

// One file is missing and the other has no certificate block, so no context may come back with
// which a server could start.
TEST_F(TLSConfigTest, NoUsableCertificateRefusesToStart) {
  config::ServerOptions options;
  options.UseSSL = true;
  options.SSLCertificates = {dir_ + "/absent.pem", key_file_};
  auto [ctx, err] = getTLSConfig("", loader_, options);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(err.Message(), kNoCertificateLoaded);
}

}  // namespace
}  // namespace norq::initializer
