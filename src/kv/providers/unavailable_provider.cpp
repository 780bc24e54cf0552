/*
 * Builds factories that fail on every call, touching neither settings nor output pointer, and maps
 * the cloud provider types to them.
 */
#include "kv/providers/unavailable_provider.h"

#include "base/gofmt.h"

namespace norq::kv::providers {

ProviderFactory NewUnavailableFactory(std::string_view type) {
  // Copies type, because the returned factory may outlive the viewed characters.
  return [type = std::string(type)](std::string_view, std::shared_ptr<Provider>*) {
    return base::Errorf("provider type %q is not available in this build", type);
  };
}

std::map<ProviderType, ProviderFactory> CloudFactories() {
  std::map<ProviderType, ProviderFactory> out;
  for (std::string_view type : {kTypeAWSSecretsManager, kTypeAzureKeyVault, kTypeGCPSecretManager}) {
    out[ProviderType(type)] = NewUnavailableFactory(type);
  }
  return out;
}

}  // namespace norq::kv::providers
