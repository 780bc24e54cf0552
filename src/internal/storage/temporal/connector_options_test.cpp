/*
 * Judges the options by their effect: Applied runs them over a default BaseConfig and the tests
 * read what ended up in it. One test follows the Redis fields through with TLS off, the other
 * walks a table of SSL switch combinations.
 */
#include "internal/storage/temporal/connector_options.h"

#include <gtest/gtest.h>

namespace norq::internal::storage::temporal {
namespace {

namespace model = norq::temporal::model;

// The configuration starts at its defaults, so a TLS pointer that is still null afterwards shows
// that no TLS option was in the list.
model::BaseConfig Applied(const config::StorageConfig& cfg) {
  model::BaseConfig base;
  for (const auto& opt : ConnectorOptions(cfg)) opt->Apply(&base);
  return base;
}

// The values differ from field to field, so two assignments swapped in ConnectorOptions would show
// up here.
TEST(ConnectorOptions, SectionFieldsReachTheRedisOptions) {
  config::StorageConfig cfg;
  cfg.Username = "u";
  cfg.Password = "p";
  cfg.Host = "h";
  cfg.Port = 6380;
  cfg.Timeout = 3;
  cfg.Hosts = reflect::Map<std::string, std::string>{{"a", "1"}};
  cfg.Addrs = reflect::Slice<std::string>{"x:1", "y:2"};
  cfg.MasterName = "m";
  cfg.SentinelPassword = "sp";
  cfg.Database = 4;
  cfg.MaxActive = 9;
  cfg.EnableCluster = true;
  // ConnectorOptions does not read this field, so no expectation below mentions 77.
  cfg.MaxIdle = 77;
  model::BaseConfig base = Applied(cfg);
  ASSERT_NE(base.RedisConfig, nullptr);
  const model::RedisOptions& r = *base.RedisConfig;
  EXPECT_EQ(r.Username, "u");
  EXPECT_EQ(r.Password, "p");
  EXPECT_EQ(r.Host, "h");
  EXPECT_EQ(r.Port, 6380);
  EXPECT_EQ(r.Timeout, 3);
  EXPECT_EQ(r.Hosts, (std::map<std::string, std::string>{{"a", "1"}}));
  EXPECT_EQ(r.Addrs, (std::vector<std::string>{"x:1", "y:2"}));
  EXPECT_EQ(r.MasterName, "m");
  EXPECT_EQ(r.SentinelPassword, "sp");
  EXPECT_EQ(r.Database, 4);
  EXPECT_EQ(r.MaxActive, 9);
  EXPECT_TRUE(r.EnableCluster);
  // Neither SSL switch is set, and IAM credentials are added later by ConnectorSlots, so both stay
  // unset.
  EXPECT_EQ(base.TLS, nullptr);
  EXPECT_FALSE(base.CredentialsProvider);
}

TEST(ConnectorOptions, TLSFromEitherSwitch) {
  // The "off" row sets both skip switches and still wants no TLS: they only matter once use_ssl or
  // redis_use_ssl is on.
  const struct {
    const char* name;
    bool use_ssl, redis_use_ssl, skip, redis_skip;
    bool want_tls, want_skip;
  } cases[] = {
      {"off", false, false, true, true, false, false},
      {"use_ssl", true, false, false, false, true, false},
      {"redis_use_ssl", false, true, false, false, true, false},
      {"ssl_insecure_skip_verify", true, false, true, false, true, true},
      {"redis_ssl_insecure_skip_verify", false, true, false, true, true, true},
  };
  for (const auto& c : cases) {
    config::StorageConfig cfg;
    cfg.UseSSL = c.use_ssl;
    cfg.RedisUseSSL = c.redis_use_ssl;
    cfg.SSLInsecureSkipVerify = c.skip;
    cfg.RedisSSLInsecureSkipVerify = c.redis_skip;
    cfg.CAFile = "ca";
    cfg.CertFile = "cert";
    cfg.KeyFile = "key";
    cfg.MinVersion = "1.2";
    cfg.MaxVersion = "1.3";
    model::BaseConfig base = Applied(cfg);
    // ASSERT ends the test on a mismatch, so the reads below never go through an unexpected null.
    ASSERT_EQ(base.TLS != nullptr, c.want_tls) << c.name;
    if (!base.TLS) continue;
    EXPECT_TRUE(base.TLS->Enable) << c.name;
    EXPECT_EQ(base.TLS->InsecureSkipVerify, c.want_skip) << c.name;
    EXPECT_EQ(base.TLS->CAFile, "ca");
    EXPECT_EQ(base.TLS->CertFile, "cert");
    EXPECT_EQ(base.TLS->KeyFile, "key");
    EXPECT_EQ(base.TLS->MinVersion, "1.2");
    EXPECT_EQ(base.TLS->MaxVersion, "1.3");
  }
}

}  // namespace
}  // namespace norq::internal::storage::temporal
