// Factories for provider types this build cannot serve (the cloud secret
// managers), so that a configuration naming one fails at start-up with a
// message saying so instead of "unknown provider type".
//
// Thread-safety: the factories hold no state.
#pragma once

#include <map>

#include "kv/provider.h"
#include "kv/provider_type.h"

namespace norq::kv::providers {

// A factory that always fails with `provider type "<type>" is not available
// in this build`.
ProviderFactory NewUnavailableFactory(std::string_view type);

// Such factories for "aws_secrets_manager", "azure_key_vault" and
// "gcp_secret_manager", to be handed to the registry as extra factories.
std::map<ProviderType, ProviderFactory> CloudFactories();

}  // namespace norq::kv::providers
