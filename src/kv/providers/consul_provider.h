// The "hashicorp_consul" store: values of Consul's key-value store, given
// back as their bytes unchanged.
//
// Thread-safety: the provider holds no mutable state after its factory has
// run; every method may run from any number of threads.
#pragma once

#include <map>
#include <memory>

#include "kv/provider.h"
#include "kv/providers/consul_client.h"

namespace norq::kv::providers {

struct ConsulHttpAuth {
  std::string Username;  // "username"
  std::string Password;  // "password"
};

struct ConsulTLSConfig {
  std::string Address;   // "address": the server name the certificate must carry
  std::string CAFile;    // "ca_file"
  std::string CAPath;    // "ca_path"
  std::string CertFile;  // "cert_file"
  std::string KeyFile;   // "key_file"
  bool InsecureSkipVerify = false;  // "insecure_skip_verify"
};

struct ConsulConfig {
  std::string Address;     // "address"
  std::string Scheme;      // "scheme"
  std::string Datacenter;  // "datacenter"
  ConsulHttpAuth HttpAuth;  // "http_auth"
  std::string WaitTime;    // "wait_time", a duration text
  std::string Token;       // "token"
  ConsulTLSConfig TLSConfig;  // "tls_config"
};

class ConsulProvider final : public Provider {
 public:
  explicit ConsulProvider(std::unique_ptr<ConsulClient> client) : kv_client_(std::move(client)) {}

  base::Error Get(const base::Context& ctx, const std::string& key, std::string* out) override;
  base::Error Set(const base::Context& ctx, const std::string& key, const std::string& value);
  // Every key under prefix (keys ending in "/" left out) with its value.
  base::Error List(const base::Context& ctx, const std::string& prefix,
                   std::map<std::string, std::string>* out);

 private:
  std::unique_ptr<ConsulClient> kv_client_;
};

ProviderFactory NewConsulFactory();

}  // namespace norq::kv::providers
