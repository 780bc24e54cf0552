/*
 * Turns a configuration text into a ready registry in two passes. The first pass builds a
 * short-lived registry of the local stores alone and uses it to fill in references inside the
 * remote stores' settings. The second builds the registry that is returned, from the default
 * stores overlaid with the configured ones. The settings must be resolved before the second pass,
 * since provider factories receive them as plain text.
 */
#include "kv/registry/new_from_config.h"

#include "base/gofmt.h"
#include "encoding/json/decode.h"
#include "kv/resolver/resolver.h"

namespace norq::kv::registry {

namespace {

using StoreConfigs = std::map<std::string, StoreConfig>;

// The configuration document as far as the stores are concerned.
struct RootConfig {
  Config KV;
};
NORQ_RECORD(RootConfig, "kv", (KV, R"(json:"kv")"));

// Extra factories go in through Set after the defaults, so they replace a default of the same type
// instead of clashing with it. Both passes use this, so they see the same factories.
base::Error NewRegistryWithFactories(const std::map<ProviderType, ProviderFactory>& extra,
                                     const std::shared_ptr<Logger>& logger,
                                     std::shared_ptr<Registry>* out) {
  auto r = logger ? NewDefaultRegistry({WithLogger(logger)}) : NewDefaultRegistry();
  for (const auto& [type, factory] : extra) {
    if (auto err = r->Set(type, factory)) return base::Errorf("kv: register factory: %w", err);
  }
  *out = std::move(r);
  return base::Error();
}

// Closes a registry on every way out, ignoring the caller's cancellation and
// dropping the close errors.
struct CloseOnExit {
  // Held by reference, so the guard must not outlive the caller's context.
  const base::Context& ctx;
  std::shared_ptr<Registry> registry;
  ~CloseOnExit() {
    if (registry) registry->Close(base::WithoutCancel(ctx));
  }
};

base::Error ResolveStoreConfigReferences(const base::Context& ctx, StoreConfigs* merged,
                                         const InitOptions& opts) {
  Config locals;
  std::vector<std::string> remotes;
  for (const auto& [name, sc] : *merged) {
    if (IsLocal(sc.Type)) {
      locals.Stores[name] = sc;
    } else {
      remotes.push_back(name);
    }
  }
  if (remotes.empty()) return base::Error();

  // The guard exists before the registry does, so a failure further down still closes the local
  // stores. A null registry is skipped.
  CloseOnExit boot{ctx, nullptr};
  if (auto err = NewRegistryWithFactories(opts.factories, opts.logger, &boot.registry)) return err;
  if (!locals.Stores.IsNil()) {
    if (auto err = boot.registry->InitStores(ctx, &locals)) {
      return base::Errorf("kv: initialize bootstrap local stores: %w", err);
    }
  }
  // In lenient mode a reference to a store that this registry lacks, such as another remote one,
  // stays as text. A missing key in a store it does have is still an error.
  auto lenient = resolver::NewResolver(boot.registry, {resolver::WithLenientMode()});
  for (const std::string& name : remotes) {
    StoreConfig& sc = (*merged)[name];
    if (sc.Config.empty()) continue;
    std::string resolved;
    if (auto err = lenient->ResolveAll(ctx, sc.Config.view(), &resolved)) {
      return base::Errorf("kv: resolve config of store %q: %w", name, err);
    }
    // The entry in merged is rewritten in place, and the second pass builds from that.
    sc.Config.Assign(resolved);
  }
  return base::Error();
}

}  // namespace

InitOption WithFactories(std::map<ProviderType, ProviderFactory> factories) {
  return [factories = std::move(factories)](InitOptions* o) { o->factories = factories; };
}

InitOption WithInitLogger(std::shared_ptr<Logger> logger) {
  return [logger = std::move(logger)](InitOptions* o) { o->logger = logger; };
}

base::Error NewFromConfig(const base::Context& ctx, std::string_view raw_config,
                          std::shared_ptr<Registry>* out,
                          std::initializer_list<InitOption> options) {
  InitOptions opts;
  for (const auto& opt : options) opt(&opts);

  RootConfig root;
  if (!raw_config.empty()) {
    if (auto err = encoding::json::Unmarshal(raw_config, &root)) {
      return base::Errorf("kv: parse config: %w", err);
    }
  }

  StoreConfigs merged = opts.defaultStores;
  // A configured store replaces a default of the same name whole; their fields are not mixed.
  for (const auto& [name, sc] : root.KV.Stores) merged[name] = sc;
  if (auto err = ResolveStoreConfigReferences(ctx, &merged, opts)) return err;

  // The bootstrap registry is closed by now, so local stores are built a second time here.
  std::shared_ptr<Registry> r;
  if (auto err = NewRegistryWithFactories(opts.factories, opts.logger, &r)) return err;
  // With no stores the registry comes back uninitialised and still accepts an InitStores call.
  if (!merged.empty()) {
    Config all;
    for (const auto& [name, sc] : merged) all.Stores[name] = sc;
    if (auto err = r->InitStores(ctx, &all)) return base::Errorf("kv: initialize stores: %w", err);
  }
  *out = std::move(r);
  return base::Error();
}

}  // namespace norq::kv::registry
