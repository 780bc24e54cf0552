// The Key Vault operations the store uses, behind an interface so that the
// store's classification can be tested against a fake.
//
// Thread-safety: implementations allow calls from several threads at once.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "cloud/azure/key_vault.h"

namespace norq::kv::providers::azure {

class secretsClient {
 public:
  virtual ~secretsClient() = default;
  virtual base::Error GetSecret(const base::Context& ctx, const std::string& name,
                                const std::string& version, std::optional<std::string>* value) = 0;
  virtual base::Error SetSecret(const base::Context& ctx, const std::string& name,
                                const std::string& value) = 0;
};

std::shared_ptr<secretsClient> NewSecretsClient(cloud::azure::SecretsClient client);

}  // namespace norq::kv::providers::azure
