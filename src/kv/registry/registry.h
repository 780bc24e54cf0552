// The registry of named secret stores: provider factories by type, and the
// stores built from a configuration with them. It serves the resolver as
// its StoreGetter.
//
// Life cycle: empty (factories may be added) -> initialising (InitStores is
// building the stores, one task per store) -> initialised (GetStore serves
// the committed stores; a second InitStores fails) -> closed (Close emptied
// it; InitStores may run again). Remote stores are wrapped in a SecretStore;
// standalone (local) providers are kept bare.
//
// Thread-safety: every method may be called from any thread. The lock over
// factories and stores is never held while a store is built, fetched from
// or closed.
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

#include "kv/logger.h"
#include "kv/provider.h"
#include "kv/provider_type.h"
#include "kv/store_config.h"

namespace norq::kv::registry {

class Registry;
using RegistryOption = std::function<void(Registry*)>;

// The registry reports through logger; a null logger changes nothing.
RegistryOption WithLogger(std::shared_ptr<Logger> logger);

class Registry final : public StoreGetter {
 public:
  Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Registers the factory of a type; a type is registered once only.
  base::Error Add(const ProviderType& type, ProviderFactory factory);
  // Registers or replaces the factory of a type.
  base::Error Set(const ProviderType& type, ProviderFactory factory);

  // Builds every store of cfg at the same time and commits the ones that
  // succeeded. An optional store that fails is skipped with a warning; a
  // required one fails the whole call, which then closes what it built.
  base::Error InitStores(const base::Context& ctx, const Config* cfg);

  base::Error GetStore(const std::string& name, std::shared_ptr<Provider>* out) const override;

  // Empties the registry and closes its stores at the same time; their
  // failures come back joined.
  base::Error Close(const base::Context& ctx);

  void SetLogger(std::shared_ptr<Logger> logger) { logger_ = std::move(logger); }
  Logger& Log() const { return *logger_; }

 private:
  using StoreMap = std::map<std::string, std::shared_ptr<Provider>>;

  base::Error BuildSingleStore(const base::Context& ctx, const std::string& name,
                               const ProviderFactory& factory, const StoreConfig& sc,
                               std::shared_ptr<Provider>* out) const;
  static void CloseStores(const base::Context& ctx, const StoreMap& stores);

  mutable std::shared_mutex mu_;
  std::map<ProviderType, ProviderFactory> factories_;
  StoreMap stores_;
  std::atomic<bool> is_initialized_{false};
  std::shared_ptr<Logger> logger_;
};

// A registry with no factory and no store.
std::shared_ptr<Registry> NewRegistry(std::initializer_list<RegistryOption> options = {});

// A registry with the factories of "file", "env", "inline",
// "hashicorp_vault" and "hashicorp_consul".
std::shared_ptr<Registry> NewDefaultRegistry(std::initializer_list<RegistryOption> options = {});

}  // namespace norq::kv::registry
