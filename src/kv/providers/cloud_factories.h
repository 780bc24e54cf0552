// The factories of the cloud secret managers ("aws_secrets_manager",
// "azure_key_vault", "gcp_secret_manager"), handed to the registry beside
// the built-in local and HashiCorp kinds.
//
// Thread-safety: the factories hold no state.
#pragma once

#include <map>

#include "kv/provider.h"
#include "kv/provider_type.h"

namespace norq::kv::providers {

std::map<ProviderType, ProviderFactory> CloudFactories();

}  // namespace norq::kv::providers
