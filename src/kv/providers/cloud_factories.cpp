/*
 * Builds a map from each cloud provider type to its factory; every call returns a new map, and no
 * store is created until a factory is run.
 */
#include "kv/providers/cloud_factories.h"

#include "kv/providers/aws/provider.h"
#include "kv/providers/azure/provider.h"
#include "kv/providers/gcp/provider.h"

namespace norq::kv::providers {

std::map<ProviderType, ProviderFactory> CloudFactories() {
  return {
      {ProviderType(kTypeAWSSecretsManager), aws::NewFactory()},
      {ProviderType(kTypeAzureKeyVault), azure::NewFactory()},
      {ProviderType(kTypeGCPSecretManager), gcp::NewFactory()},
  };
}

}  // namespace norq::kv::providers
