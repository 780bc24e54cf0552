// A client of Consul's key-value HTTP API, as much of it as the Consul
// store needs: get, put and list keys.
//
// Its default configuration follows the environment the public Consul
// tools read (CONSUL_HTTP_ADDR, CONSUL_HTTP_TOKEN, CONSUL_HTTP_SSL); the
// store's settings then override what they give.
//
// Thread-safety: immutable after New; every call may run from any number
// of threads at once.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "httpclient/client.h"

namespace norq::kv::providers {

struct ConsulClientConfig {
  std::string address = "127.0.0.1:8500";  // host:port, or a URL whose scheme wins
  std::string scheme = "http";
  std::string datacenter;
  std::string token;
  bool basic_auth = false;
  std::string username;
  std::string password;
  base::Duration wait_time;  // sent as "wait" when positive
  httpclient::TLSOptions tls;
};

ConsulClientConfig DefaultConsulClientConfig();

class ConsulClient {
 public:
  // Fails when a configured certificate or key file cannot be read or the
  // scheme is neither http nor https.
  static base::Error New(ConsulClientConfig cfg, std::unique_ptr<ConsulClient>* out);

  // The value at key; nullopt when the key does not exist.
  base::Error Get(const base::Context& ctx, const std::string& key,
                  std::optional<std::string>* out) const;
  base::Error Put(const base::Context& ctx, const std::string& key, const std::string& value) const;
  // Every key under prefix with its value.
  base::Error List(const base::Context& ctx, const std::string& prefix,
                   std::map<std::string, std::string>* out) const;

 private:
  explicit ConsulClient(ConsulClientConfig cfg);
  base::Error Send(const base::Context& ctx, const std::string& method, const std::string& key,
                   const std::string& extra_query, const std::string& body,
                   httpclient::Response* resp) const;

  ConsulClientConfig cfg_;
  httpclient::Client http_;
};

}  // namespace norq::kv::providers
