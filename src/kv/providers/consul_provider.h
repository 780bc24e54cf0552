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
#include "reflect/reflect.h"

namespace norq::kv::providers {

struct ConsulHttpAuth {
  std::string Username;
  std::string Password;
};
NORQ_RECORD(ConsulHttpAuth, "consul", (Username, R"(json:"username")"),
            (Password, R"(json:"password")"));

struct ConsulTLSConfig {
  std::string Address;  // the server name the certificate must carry
  std::string CAFile;
  std::string CAPath;
  std::string CertFile;
  std::string KeyFile;
  bool InsecureSkipVerify = false;
};
NORQ_RECORD(ConsulTLSConfig, "consul", (Address, R"(json:"address")"),
            (CAFile, R"(json:"ca_file")"), (CAPath, R"(json:"ca_path")"),
            (CertFile, R"(json:"cert_file")"), (KeyFile, R"(json:"key_file")"),
            (InsecureSkipVerify, R"(json:"insecure_skip_verify")"));

struct ConsulConfig {
  std::string Address;
  std::string Scheme;
  std::string Datacenter;
  ConsulHttpAuth HttpAuth;  // used when either member is set
  std::string WaitTime;     // a duration text
  std::string Token;
  ConsulTLSConfig TLSConfig;
};
NORQ_RECORD(ConsulConfig, "consul", (Address, R"(json:"address")"), (Scheme, R"(json:"scheme")"),
            (Datacenter, R"(json:"datacenter")"), (HttpAuth, R"(json:"http_auth")"),
            (WaitTime, R"(json:"wait_time")"), (Token, R"(json:"token")"),
            (TLSConfig, R"(json:"tls_config")"));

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
