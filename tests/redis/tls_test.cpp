// TLS connections to the TLS-only test node, configured as the storage
// manager does: through the driver's TLS record.
#include <gtest/gtest.h>

#include "temporal/internal/redisv9/redis_v9.h"
#include "testing_services.h"

namespace norq::temporal::internal::redisv9 {
namespace {

// Each case builds a driver of its own and compares the outcome of one Ping with the expected one.
// Building the driver has to succeed even in the cases meant to fail, so the verdict rests on the
// Ping alone.
TEST(TLS, HandshakeVerificationAndVersions) {
  NORQ_REQUIRE_SERVICE(addr, "NORQ_TEST_REDIS_TLS_ADDR");
  NORQ_REQUIRE_SERVICE(ca, "NORQ_TEST_REDIS_TLS_CA");
  NORQ_REQUIRE_SERVICE(cert, "NORQ_TEST_REDIS_TLS_CERT");
  NORQ_REQUIRE_SERVICE(key, "NORQ_TEST_REDIS_TLS_KEY");
  const std::string other_ca =
      std::string(NORQ_SOURCE_DIR_FOR_TESTS) + "/src/temporal/internal/tlsconfig/testdata/ca.crt";
  struct Case {
    const char* name;
    model::TLS tls;
    bool ok;
  };
  auto tls = [](std::string ca, std::string cert, std::string key, bool skip, std::string min = "",
                std::string max = "") {
    model::TLS t;
    t.Enable = true;
    t.CAFile = std::move(ca);
    t.CertFile = std::move(cert);
    t.KeyFile = std::move(key);
    t.InsecureSkipVerify = skip;
    t.MinVersion = std::move(min);
    t.MaxVersion = std::move(max);
    return t;
  };
  // Two cases fail on the CA: one names no CA file and falls back on the system roots, the other
  // names a CA that did not issue the server's certificate. The skip-verify case names no CA
  // either and still passes, which pins the first failure on verification and not on the
  // connection.
  const std::vector<Case> cases = {
      {"trusted CA", tls(ca, "", "", false), true},
      {"trusted CA and client certificate", tls(ca, cert, key, false), true},
      {"TLS 1.3 only", tls(ca, "", "", false, "1.3", "1.3"), true},
      {"system roots do not know the test CA", tls("", "", "", false), false},
      {"another CA", tls(other_ca, "", "", false), false},
      {"skip verify", tls("", "", "", true), true},
      {"versions the server refuses", tls(ca, "", "", false, "1.0", "1.1"), false},
  };
  for (const Case& c : cases) {
    auto ro = std::make_shared<model::RedisOptions>();
    ro->Addrs = {addr};
    ro->Timeout = 2;
    std::shared_ptr<RedisV9> db;
    ASSERT_FALSE(NewRedisV9WithOpts(
        {model::WithRedisConfig(ro), model::WithTLS(std::make_shared<model::TLS>(c.tls))}, &db))
        << c.name;
    base::Error err = db->Ping(base::Background());
    // An error converts to true when set, so !err is true exactly when the Ping succeeded.
    EXPECT_EQ(!err, c.ok) << c.name << ": " << err.Message();
    db->Disconnect(base::Background());
  }
}

TEST(TLS, PlainClientOnTheTLSPortFailsQuickly) {
  NORQ_REQUIRE_SERVICE(addr, "NORQ_TEST_REDIS_TLS_ADDR");
  auto ro = std::make_shared<model::RedisOptions>();
  ro->Addrs = {addr};
  ro->Timeout = 1;
  std::shared_ptr<RedisV9> db;
  ASSERT_FALSE(NewRedisV9WithOpts({model::WithRedisConfig(ro)}, &db));
  // The port speaks only TLS, so a plain command can get no valid reply and the Ping has to end in
  // an error.
  EXPECT_TRUE(db->Ping(base::Background()));
}

}  // namespace
}  // namespace norq::temporal::internal::redisv9
