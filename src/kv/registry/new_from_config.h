// Builds the registry of a configuration document: the stores under its
// member "kv", with references inside remote stores' settings first
// resolved through the local stores (a Vault token read from a file, for
// instance).
//
// Thread-safety: NewFromConfig may run from any thread; the registry it
// gives is safe for concurrent use.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string_view>

#include "kv/registry/registry.h"

namespace norq::kv::registry {

struct InitOptions {
  std::map<ProviderType, ProviderFactory> factories;  // extra factories by type
  std::map<std::string, StoreConfig> defaultStores;   // stores a configuration may override
  std::shared_ptr<Logger> logger;
};
using InitOption = std::function<void(InitOptions*)>;

// Extra factories; one for a type that has a default factory replaces it.
InitOption WithFactories(std::map<ProviderType, ProviderFactory> factories);
// The logger of the registries NewFromConfig makes.
InitOption WithInitLogger(std::shared_ptr<Logger> logger);

// The registry of raw_config (a JSON document; only its member "kv" is
// read). A required store that cannot be built fails the call.
base::Error NewFromConfig(const base::Context& ctx, std::string_view raw_config,
                          std::shared_ptr<Registry>* out,
                          std::initializer_list<InitOption> options = {});

}  // namespace norq::kv::registry
