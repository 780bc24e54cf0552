/*
 * Tests the version bounds and the loading of certificates, keys and roots against files in a test
 * data directory. Expected errors are compared by value or by full message text, so changing a
 * message in the loader breaks these tests.
 */
#include "temporal/internal/tlsconfig/tls.h"

#include <gtest/gtest.h>

#include "temporal/temperr/errors.h"

namespace norq::temporal::internal::tlsconfig {
namespace {

const std::string kDir = NORQ_TESTDATA_DIR;

// An empty err means success. The zeros in the failing rows are fillers, since the bounds are
// compared only when no error is expected.
TEST(HandleTLSVersion, Table) {
  struct Case {
    std::string max, min;
    base::Error err;
    uint16_t want_min, want_max;
  };
  const std::vector<Case> cases = {
      {"", "", {}, kVersionTLS12, kVersionTLS13},
      {"1.2", "", {}, kVersionTLS12, kVersionTLS12},
      {"1.1", "1.0", {}, kVersionTLS10, kVersionTLS11},
      {"1.3", "1.3", {}, kVersionTLS13, kVersionTLS13},
      {"1.2", "1.3", temperr::InvalidTLSVersion, 0, 0},
      {"TLS1.3", "1.3", temperr::InvalidTLSMaxVersion, 0, 0},
      {"TLS1.3", "bogus", temperr::InvalidTLSMaxVersion, 0, 0},  // the maximum is checked first
      {"1.3", "1.2.0", temperr::InvalidTLSMinVersion, 0, 0},
      {"1.3", "TLS1.2", temperr::InvalidTLSMinVersion, 0, 0},
  };
  for (const Case& c : cases) {
    model::TLS t;
    t.MaxVersion = c.max;
    t.MinVersion = c.min;
    uint16_t lo = 0, hi = 0;
    base::Error err = HandleTLSVersion(t, &lo, &hi);
    EXPECT_EQ(err, c.err) << c.max << "/" << c.min << ": " << err.Message();
    if (!c.err) {
      EXPECT_EQ(lo, c.want_min) << c.max << "/" << c.min;
      EXPECT_EQ(hi, c.want_max) << c.max << "/" << c.min;
    }
  }
}

// With a single file named, HandleTLS skips the pair and still succeeds, leaving both certificate
// and key null.
TEST(HandleTLS, ClientCertificateOnlyWithBothFiles) {
  struct Case {
    const char* name;
    std::string cert, key;
    bool want_cert;
  };
  const std::vector<Case> cases = {
      {"both", kDir + "/client.crt", kDir + "/client.key", true},
      {"cert only", kDir + "/client.crt", "", false},
      {"key only", "", kDir + "/client.key", false},
      {"neither", "", "", false},
  };
  for (const Case& c : cases) {
    model::TLS t;
    t.CertFile = c.cert;
    t.KeyFile = c.key;
    redis::TLSConfig cfg;
    base::Error err = HandleTLS(t, &cfg);
    // Stops the test at the first failing row, as the checks below need a filled configuration.
    ASSERT_FALSE(err) << c.name << ": " << err.Message();
    EXPECT_EQ(cfg.certificate != nullptr, c.want_cert) << c.name;
    EXPECT_EQ(cfg.private_key != nullptr, c.want_cert) << c.name;
    EXPECT_FALSE(cfg.use_root_cas) << c.name;  // the system roots
  }
}

// Each row gets past the steps before the one it aims at, so the order of work in HandleTLS
// decides which message appears.
TEST(HandleTLS, Failures) {
  struct Case {
    const char* name;
    model::TLS tls;
    std::string want;
  };
  // Arguments run CA, certificate, key, then maximum version; the minimum stays empty and so
  // defaults to "1.2".
  auto with = [](std::string ca, std::string cert, std::string key, std::string max = "") {
    model::TLS t;
    t.CAFile = std::move(ca);
    t.CertFile = std::move(cert);
    t.KeyFile = std::move(key);
    t.MaxVersion = std::move(max);
    return t;
  };
  // The rows depend on valid companions: ca.crt parses as a certificate, so pairing it with
  // client.key fails only at the match check. The bad version row names a good CA file because
  // versions are checked last.
  const std::vector<Case> cases = {
      {"CA file without a certificate", with(kDir + "/notpem.txt", "", ""),
       temperr::AppendCertsFromPEM.Message()},
      {"missing CA file", with(kDir + "/missing.pem", "", ""),
       "open " + kDir + "/missing.pem: no such file or directory"},
      {"missing key file", with("", kDir + "/client.crt", kDir + "/missing.key"),
       "open " + kDir + "/missing.key: no such file or directory"},
      {"key of another certificate", with("", kDir + "/ca.crt", kDir + "/client.key"),
       "tls: private key does not match public key"},
      {"certificate file without PEM", with("", kDir + "/notpem.txt", kDir + "/client.key"),
       "tls: failed to find any PEM data in certificate input"},
      {"bad version", with(kDir + "/ca.crt", "", "", "1.4"),
       temperr::InvalidTLSMaxVersion.Message()},
  };
  for (const Case& c : cases) {
    redis::TLSConfig cfg;
    base::Error err = HandleTLS(c.tls, &cfg);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err.Message(), c.want) << c.name;
  }
}

// Only the minimum is set, so the maximum comes from the default "1.3" and both bounds end up
// equal.
TEST(HandleTLS, CAFileReplacesTheSystemRoots) {
  model::TLS t;
  t.CAFile = kDir + "/ca.crt";
  t.InsecureSkipVerify = true;
  t.MinVersion = "1.3";
  redis::TLSConfig cfg;
  ASSERT_FALSE(HandleTLS(t, &cfg));
  EXPECT_TRUE(cfg.use_root_cas);
  EXPECT_EQ(cfg.root_cas.size(), 1u);
  EXPECT_TRUE(cfg.insecure_skip_verify);
  EXPECT_EQ(cfg.min_version, kVersionTLS13);
  EXPECT_EQ(cfg.max_version, kVersionTLS13);
  // Goes one step beyond the record: the loaded settings must also be accepted when a real TLS
  // context is made from them.
  std::shared_ptr<const redis::TLSContext> ctx;
  EXPECT_FALSE(redis::MakeTLSContext(cfg, &ctx));
}

}  // namespace
}  // namespace norq::temporal::internal::tlsconfig
