/*
 * Turns one storage section into the option list a connector is built from. ConnectorOptions
 * copies the Redis fields into a fresh RedisOptions, then lets UsesTLS decide whether a TLS option
 * follows it; without TLS the list holds a single entry.
 */
#include "internal/storage/temporal/connector_options.h"

#include <memory>

namespace norq::internal::storage::temporal {

namespace model = norq::temporal::model;

bool UsesTLS(const config::StorageConfig& cfg) { return cfg.UseSSL || cfg.RedisUseSSL; }

std::vector<model::OptionPtr> ConnectorOptions(const config::StorageConfig& cfg) {
  auto redis = std::make_shared<model::RedisOptions>();
  redis->Username = cfg.Username;
  redis->Password = cfg.Password;
  redis->Host = cfg.Host;
  redis->Port = cfg.Port;
  redis->Timeout = cfg.Timeout;
  // Hosts and Addrs come in the section's own container types, so both are copied element by
  // element into standard ones.
  redis->Hosts = std::map<std::string, std::string>(cfg.Hosts.begin(), cfg.Hosts.end());
  redis->Addrs.assign(cfg.Addrs.begin(), cfg.Addrs.end());
  redis->MasterName = cfg.MasterName;
  redis->SentinelPassword = cfg.SentinelPassword;
  redis->Database = cfg.Database;
  redis->MaxActive = cfg.MaxActive;
  redis->EnableCluster = cfg.EnableCluster;

  std::vector<model::OptionPtr> opts = {model::WithRedisConfig(std::move(redis))};
  if (UsesTLS(cfg)) {
    auto tls = std::make_shared<model::TLS>();
    tls->Enable = true;
    // Either skip switch is enough, whichever SSL switch turned TLS on.
    tls->InsecureSkipVerify = cfg.RedisSSLInsecureSkipVerify || cfg.SSLInsecureSkipVerify;
    tls->CAFile = cfg.CAFile;
    tls->CertFile = cfg.CertFile;
    tls->KeyFile = cfg.KeyFile;
    tls->MaxVersion = cfg.MaxVersion;
    tls->MinVersion = cfg.MinVersion;
    opts.push_back(model::WithTLS(std::move(tls)));
  }
  return opts;
}

}  // namespace norq::internal::storage::temporal
