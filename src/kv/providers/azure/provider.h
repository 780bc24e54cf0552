// The "azure_key_vault" store: secrets of one Azure Key Vault, read by name
// and optional version with the credential the settings choose.
//
// Thread-safety: the provider holds no mutable state after its factory has
// run; Get and Set may run from several threads at once.
#pragma once

#include <memory>
#include <string>

#include "kv/provider.h"
#include "kv/providers/azure/config.h"
#include "kv/providers/azure/secrets_client.h"

namespace norq::kv::providers::azure {

class azureProvider final : public Provider, public Timeouter {
 public:
  azureProvider(std::shared_ptr<secretsClient> client, base::Duration timeout,
                bool trim_trailing_newline);

  base::Error Get(const base::Context& ctx, const std::string& key, std::string* out) override;
  base::Duration Timeout() const override { return timeout_; }
  base::Error Set(const base::Context& ctx, const std::string& key, const std::string& value);

 private:
  std::shared_ptr<secretsClient> client_;
  base::Duration timeout_;
  bool trimTrailingNewline_;
};

// The secret name and version of a key.
base::Error validateSecretKey(const std::string& key, std::string* name, std::string* version);
base::Error classify(const std::string& key, const base::Error& err);

ProviderFactory NewFactory();

}  // namespace norq::kv::providers::azure
