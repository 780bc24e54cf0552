// The "hashicorp_vault" store: secrets of Vault's key-value engine,
// version 1 or 2, each given back as the text of its data's JSON object
// (members sorted), out of which a reference's fragment picks one member.
//
// Thread-safety: the provider holds no mutable state after its factory has
// run; Get and Set may run from any number of threads.
#pragma once

#include <memory>

#include "kv/provider.h"
#include "kv/providers/vault_client.h"
#include "reflect/reflect.h"

namespace norq::kv::providers {

// The name of the environment variable that supplies a missing token.
inline constexpr char kVaultTokenEnv[] = "VAULT_TOKEN";

struct VaultConfig {
  std::string Address;
  std::string AgentAddress;
  reflect::GoInt MaxRetries = 0;  // used when greater than 0
  std::string Timeout;            // a duration text
  std::string Token;              // empty: the environment's VAULT_TOKEN
  reflect::GoInt KVVersion = 0;   // 1 selects version 1, anything else version 2
  std::string MountPath;
  std::string Namespace;
};
NORQ_RECORD(VaultConfig, "vault", (Address, R"(json:"address")"),
            (AgentAddress, R"(json:"agent_address")"), (MaxRetries, R"(json:"max_retries")"),
            (Timeout, R"(json:"timeout")"), (Token, R"(json:"token")"),
            (KVVersion, R"(json:"kv_version")"), (MountPath, R"(json:"mount_path")"),
            (Namespace, R"(json:"namespace")"));

class VaultProvider final : public Provider, public Timeouter {
 public:
  VaultProvider(std::unique_ptr<VaultClient> client, base::Duration timeout, bool kvv2,
                std::string mount_path);

  base::Error Get(const base::Context& ctx, const std::string& key, std::string* out) override;
  base::Duration Timeout() const override { return timeout_; }

  // Writes value, which must be a JSON object, as the secret at key.
  base::Error Set(const base::Context& ctx, const std::string& key, const std::string& value);

  // The Vault path a key is read from: version 2 puts "data" after the
  // mount.
  base::Error PhysicalPath(const std::string& key, std::string* out) const;

 private:
  std::unique_ptr<VaultClient> client_;
  base::Duration timeout_;
  bool kvv2_;
  std::string mount_path_;
};

ProviderFactory NewVaultFactory();

}  // namespace norq::kv::providers
