// A client of HashiCorp Vault's HTTP API, as much of it as the Vault store
// needs: read and write a logical path.
//
// Its default configuration follows the environment the public Vault tools
// read (VAULT_ADDR, VAULT_AGENT_ADDR, VAULT_CACERT, VAULT_CAPATH,
// VAULT_CLIENT_CERT, VAULT_CLIENT_KEY, VAULT_SKIP_VERIFY,
// VAULT_TLS_SERVER_NAME); the store's settings then override the address,
// agent address, retries and time-out.
//
// Thread-safety: configure (SetToken, SetNamespace) before sharing; after
// that Read and Write may run from any number of threads at once.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "httpclient/client.h"
#include "kv/json_tree.h"

namespace norq::kv::providers {

struct VaultClientConfig {
  std::string address;
  std::string agent_address;  // when set, requests go to the agent
  int max_retries = 2;        // further attempts after a failed one
  base::Duration timeout = base::kSecond * 60;
  httpclient::TLSOptions tls;
};

VaultClientConfig DefaultVaultClientConfig();

// What a read gives: the member "data" of Vault's answer (null when absent).
struct VaultSecret {
  Document data;
};

class VaultClient {
 public:
  // Fails when the address is no http or https URL.
  static base::Error New(VaultClientConfig cfg, std::unique_ptr<VaultClient>* out);

  void SetToken(std::string token) { token_ = std::move(token); }
  void SetNamespace(std::string ns) { namespace_ = std::move(ns); }

  // The secret at path; nullopt when the path holds none.
  base::Error Read(const base::Context& ctx, const std::string& path,
                   std::optional<VaultSecret>* out) const;
  base::Error Write(const base::Context& ctx, const std::string& path, const Document& body) const;

 private:
  explicit VaultClient(VaultClientConfig cfg);
  base::Error Send(const base::Context& ctx, const std::string& method, const std::string& path,
                   const std::string& body, httpclient::Response* resp) const;

  VaultClientConfig cfg_;
  httpclient::Client http_;
  std::string token_;
  std::string namespace_;
};

}  // namespace norq::kv::providers
