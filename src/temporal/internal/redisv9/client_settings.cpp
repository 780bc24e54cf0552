#include "temporal/internal/redisv9/client_settings.h"

#include "redis/client.h"
#include "redis/cluster_client.h"
#include "redis/sentinel.h"
#include "temporal/internal/helper/addrs.h"
#include "temporal/internal/tlsconfig/tls.h"
#include "temporal/temperr/errors.h"

namespace norq::temporal::internal::redisv9 {

namespace {

// The client's reading of the retry settings: a count of 0 means the
// default 3 and -1 none; a back-off of 0 means the default and -1 none.
void ApplyRetry(const model::RetryOptions& r, redis::Options* o) {
  if (r.MaxRetries == -1) {
    o->max_retries = -1;
  } else if (r.MaxRetries != 0) {
    o->max_retries = static_cast<int>(r.MaxRetries);
  }
  auto backoff = [](base::Duration d, base::Duration* slot) {
    if (d.Nanoseconds() == -1) {
      *slot = base::Duration();
    } else if (d.Nanoseconds() != 0) {
      *slot = d;
    }
  };
  backoff(r.MinRetryBackoff, &o->min_retry_backoff);
  backoff(r.MaxRetryBackoff, &o->max_retry_backoff);
}

}  // namespace

base::Error BuildClientSettings(const model::BaseConfig& config, ClientSettings* out) {
  if (!config.RedisConfig) return temperr::InvalidOptionsType;
  const model::RedisOptions& rc = *config.RedisConfig;
  ClientSettings s;
  if (config.TLS && config.TLS->Enable) {
    redis::TLSConfig tls;
    if (base::Error err = tlsconfig::HandleTLS(*config.TLS, &tls)) return err;
    if (base::Error err = redis::MakeTLSContext(tls, &s.options.tls)) return err;
  }
  s.addrs = helper::GetRedisAddrs(rc);
  const int64_t timeout = rc.Timeout != 0 ? rc.Timeout : kDefaultTimeoutSeconds;
  const base::Duration t = base::kSecond * timeout;

  redis::Options& o = s.options;
  o.db = static_cast<int>(rc.Database);
  o.username = rc.Username;
  o.password = rc.Password;
  o.dial_timeout = t;
  o.read_timeout = t;
  o.write_timeout = t;
  o.conn_max_idle_time = t * kIdleTimeouts;
  o.pool_size = rc.MaxActive > 0 ? static_cast<int>(rc.MaxActive) : kDefaultPoolSize;
  if (config.RetryConfig) ApplyRetry(*config.RetryConfig, &o);
  if (config.OnConnect) {
    o.on_connect = [hook = config.OnConnect] { return hook(base::Background()); };
  }
  if (config.CredentialsProvider) {
    o.username.clear();
    o.password.clear();
    o.credentials = [provider = config.CredentialsProvider](std::string* user, std::string* pass) {
      return provider(base::Background(), user, pass);
    };
  }
  s.master_name = rc.MasterName;
  s.sentinel_password = rc.SentinelPassword;
  if (!rc.MasterName.empty()) {
    s.kind = ClientKind::kSentinel;
  } else if (rc.EnableCluster) {
    s.kind = ClientKind::kCluster;
  }
  *out = std::move(s);
  return base::Error();
}

ClientHandle NewClient(const ClientSettings& s) {
  switch (s.kind) {
    case ClientKind::kSentinel: {
      redis::SentinelOptions so;
      so.sentinel_addrs = s.addrs;
      so.master_name = s.master_name;
      so.sentinel_password = s.sentinel_password;
      return redis::NewFailoverClient(s.options, std::move(so));
    }
    case ClientKind::kCluster: {
      redis::ClusterOptions co;
      co.addrs = s.addrs;
      co.node = s.options;
      return std::make_shared<redis::ClusterClient>(std::move(co));
    }
    case ClientKind::kSingle:
      break;
  }
  redis::Options o = s.options;
  o.addr = s.addrs.empty() ? std::string(kDefaultAddr) : s.addrs.front();
  return std::make_shared<redis::Client>(std::move(o));
}

}  // namespace norq::temporal::internal::redisv9
