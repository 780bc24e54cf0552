#include "temporal/internal/redisv9/client_settings.h"

#include <gtest/gtest.h>

#include "redis/client.h"
#include "redis/cluster_client.h"
#include "redis/sentinel.h"
#include "temporal/temperr/errors.h"

namespace norq::temporal::internal::redisv9 {
namespace {

model::BaseConfig Config(model::RedisOptions ro) {
  model::BaseConfig c;
  c.RedisConfig = std::make_shared<model::RedisOptions>(std::move(ro));
  return c;
}

TEST(BuildClientSettings, RequiresRedisConfig) {
  ClientSettings s;
  EXPECT_EQ(BuildClientSettings(model::BaseConfig{}, &s), temperr::InvalidOptionsType);
}

TEST(BuildClientSettings, TimeoutsAndPoolSize) {
  struct Case {
    int64_t timeout, max_active;
    base::Duration want_timeout, want_idle;
    int want_pool;
  };
  const std::vector<Case> cases = {
      {0, 0, base::kSecond * 5, base::kSecond * 1200, 500},
      {2, -4, base::kSecond * 2, base::kSecond * 480, 500},
      {1, 1, base::kSecond, base::kSecond * 240, 1},
      {5, 64, base::kSecond * 5, base::kMinute * 20, 64},
  };
  for (const Case& c : cases) {
    model::RedisOptions ro;
    ro.Timeout = c.timeout;
    ro.MaxActive = c.max_active;
    ClientSettings s;
    ASSERT_FALSE(BuildClientSettings(Config(ro), &s));
    EXPECT_EQ(s.options.dial_timeout, c.want_timeout) << c.timeout;
    EXPECT_EQ(s.options.read_timeout, c.want_timeout) << c.timeout;
    EXPECT_EQ(s.options.write_timeout, c.want_timeout) << c.timeout;
    EXPECT_EQ(s.options.conn_max_idle_time, c.want_idle) << c.timeout;
    EXPECT_EQ(s.options.pool_size, c.want_pool) << c.max_active;
  }
}

TEST(BuildClientSettings, ClientKind) {
  struct Case {
    const char* name;
    std::string master;
    bool cluster;
    std::vector<std::string> addrs;
    ClientKind want;
  };
  const std::vector<Case> cases = {
      {"master name beats cluster", "mymaster", true, {"a:1"}, ClientKind::kSentinel},
      {"cluster with a single seed", "", true, {"a:1"}, ClientKind::kCluster},
      {"several addresses stay single", "", false, {"a:1", "b:2"}, ClientKind::kSingle},
  };
  for (const Case& c : cases) {
    model::RedisOptions ro;
    ro.MasterName = c.master;
    ro.EnableCluster = c.cluster;
    ro.Addrs = c.addrs;
    ClientSettings s;
    ASSERT_FALSE(BuildClientSettings(Config(ro), &s));
    EXPECT_EQ(s.kind, c.want) << c.name;
    EXPECT_EQ(s.addrs, c.addrs) << c.name;
    ClientHandle h = NewClient(s);
    switch (c.want) {
      case ClientKind::kSentinel:
        ASSERT_NE(dynamic_cast<redis::Client*>(h.get()), nullptr) << c.name;
        EXPECT_EQ(dynamic_cast<redis::Client*>(h.get())->Addr(), redis::kFailoverClientName);
        break;
      case ClientKind::kCluster:
        EXPECT_NE(dynamic_cast<redis::ClusterClient*>(h.get()), nullptr) << c.name;
        break;
      case ClientKind::kSingle:
        ASSERT_NE(dynamic_cast<redis::Client*>(h.get()), nullptr) << c.name;
        EXPECT_EQ(dynamic_cast<redis::Client*>(h.get())->Addr(), c.addrs.front()) << c.name;
        break;
    }
  }
}

TEST(BuildClientSettings, SingleNodeDefaultsToLocalhost) {
  ClientSettings s;
  ASSERT_FALSE(BuildClientSettings(Config({}), &s));
  ClientHandle h = NewClient(s);
  EXPECT_EQ(dynamic_cast<redis::Client&>(*h).Addr(), "127.0.0.1:6379");
}

TEST(BuildClientSettings, CredentialsProviderReplacesStaticPassword) {
  model::RedisOptions ro;
  ro.Username = "static-user";
  ro.Password = "static-pass";
  ro.Database = 4;
  ro.MasterName = "m";
  ro.SentinelPassword = "sentinel-secret";
  model::BaseConfig c = Config(ro);
  ClientSettings plain;
  ASSERT_FALSE(BuildClientSettings(c, &plain));
  EXPECT_EQ(plain.options.username, "static-user");
  EXPECT_EQ(plain.options.password, "static-pass");
  EXPECT_EQ(plain.options.db, 4);
  EXPECT_EQ(plain.sentinel_password, "sentinel-secret");
  EXPECT_FALSE(plain.options.credentials);

  c.CredentialsProvider = [](const base::Context&, std::string* u, std::string* p) {
    *u = "default";
    *p = "token";
    return base::Error();
  };
  ClientSettings s;
  ASSERT_FALSE(BuildClientSettings(c, &s));
  EXPECT_EQ(s.options.username, "");
  EXPECT_EQ(s.options.password, "");
  ASSERT_TRUE(s.options.credentials);
  std::string u, p;
  EXPECT_FALSE(s.options.credentials(&u, &p));
  EXPECT_EQ(u, "default");
  EXPECT_EQ(p, "token");
}

TEST(BuildClientSettings, TLSOnlyWhenEnabled) {
  model::BaseConfig c = Config({});
  c.TLS = std::make_shared<model::TLS>();
  c.TLS->CAFile = "/nonexistent/ca.pem";
  c.TLS->CertFile = "/nonexistent/cert.pem";
  c.TLS->KeyFile = "/nonexistent/key.pem";
  ClientSettings s;
  ASSERT_FALSE(BuildClientSettings(c, &s));  // files are not even read
  EXPECT_EQ(s.options.tls, nullptr);

  c.TLS->Enable = true;
  base::Error err = BuildClientSettings(c, &s);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "open /nonexistent/cert.pem: no such file or directory");

  c.TLS->CAFile.clear();
  c.TLS->CertFile.clear();
  c.TLS->MaxVersion = "1.2";
  c.TLS->MinVersion = "1.3";
  EXPECT_EQ(BuildClientSettings(c, &s), temperr::InvalidTLSVersion);
  c.TLS->MinVersion.clear();
  ASSERT_FALSE(BuildClientSettings(c, &s));
  EXPECT_NE(s.options.tls, nullptr);
}

TEST(BuildClientSettings, RetrySettingsFollowTheClientsReading) {
  struct Case {
    int64_t max_retries;
    base::Duration min, max;
    int want_retries;
    base::Duration want_min, want_max;
  };
  redis::Options defaults;
  const std::vector<Case> cases = {
      {0, {}, {}, defaults.max_retries, defaults.min_retry_backoff, defaults.max_retry_backoff},
      {-1, base::Duration(-1), base::Duration(-1), -1, {}, {}},
      {7, base::kMillisecond, base::kSecond, 7, base::kMillisecond, base::kSecond},
  };
  for (const Case& c : cases) {
    model::BaseConfig cfg = Config({});
    cfg.RetryConfig = std::make_shared<model::RetryOptions>();
    cfg.RetryConfig->MaxRetries = c.max_retries;
    cfg.RetryConfig->MinRetryBackoff = c.min;
    cfg.RetryConfig->MaxRetryBackoff = c.max;
    ClientSettings s;
    ASSERT_FALSE(BuildClientSettings(cfg, &s));
    EXPECT_EQ(s.options.max_retries, c.want_retries) << c.max_retries;
    EXPECT_EQ(s.options.min_retry_backoff, c.want_min) << c.max_retries;
    EXPECT_EQ(s.options.max_retry_backoff, c.want_max) << c.max_retries;
  }
}

TEST(NewRedisV9WithOpts, LaterOptionOfAKindWins) {
  auto first = std::make_shared<model::RedisOptions>();
  first->EnableCluster = true;
  auto second = std::make_shared<model::RedisOptions>();
  second->Addrs = {"127.0.0.1:1"};
  std::shared_ptr<RedisV9> conn;
  ASSERT_FALSE(
      NewRedisV9WithOpts({model::WithRedisConfig(first), model::WithRedisConfig(second)}, &conn));
  EXPECT_NE(dynamic_cast<redis::Client*>(conn->Client().get()), nullptr);
  EXPECT_EQ(conn->Type(), "redisv9");

  EXPECT_EQ(NewRedisV9WithOpts({model::WithTLS(std::make_shared<model::TLS>())}, &conn),
            temperr::InvalidOptionsType);
}

}  // namespace
}  // namespace norq::temporal::internal::redisv9
