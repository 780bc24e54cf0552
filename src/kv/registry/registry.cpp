/*
 * Keeps provider factories by type and builds, serves and closes the stores made with them.
 * InitStores copies each factory out under the lock, runs the builds as tasks that gather results
 * in a local map, and commits that map to stores_ in one step once the tasks have ended. The flag
 * is_initialized_ ties InitStores and Close together: InitStores claims it before building, Close
 * clears it, and the commit goes ahead only if it is still set. Building and closing happen
 * outside mu_, so a slow provider does not block GetStore.
 */
#include "kv/registry/registry.h"

#include <mutex>
#include <vector>

#include "base/gofmt.h"
#include "base/task_group.h"
#include "kv/errors.h"
#include "kv/providers/consul_provider.h"
#include "kv/providers/env_provider.h"
#include "kv/providers/file_provider.h"
#include "kv/providers/inline_provider.h"
#include "kv/providers/vault_provider.h"
#include "kv/store/secret_store.h"

namespace norq::kv::registry {

namespace {

constexpr char kSkippingOptional[] = "Skipping optional store initialization";

base::Error CheckFactory(const ProviderType& type, const ProviderFactory& factory) {
  if (type.empty()) return base::New("provider type cannot be empty");
  if (!factory) return base::New("factory cannot be nil");
  return base::Error();
}

}  // namespace

RegistryOption WithLogger(std::shared_ptr<Logger> logger) {
  return [logger](Registry* r) {
    if (logger) r->SetLogger(logger);
  };
}

// Starting with a no-op logger lets Log() and the warnings use logger_ without a null test, given
// that WithLogger passes on no null.
Registry::Registry() : logger_(std::make_shared<NoopLogger>()) {}

base::Error Registry::Add(const ProviderType& type, ProviderFactory factory) {
  if (auto err = CheckFactory(type, factory)) return err;
  // The lookup and the insert share one exclusive lock, so of two concurrent Adds for a type just
  // one succeeds.
  std::unique_lock lock(mu_);
  if (factories_.count(type) > 0) {
    return base::Errorf("factory for type %q is already provided; override is not allowed", type);
  }
  factories_[type] = std::move(factory);
  return base::Error();
}

base::Error Registry::Set(const ProviderType& type, ProviderFactory factory) {
  if (auto err = CheckFactory(type, factory)) return err;
  std::unique_lock lock(mu_);
  // Stores already built keep the provider they have; the new factory serves later lookups in
  // InitStores.
  factories_[type] = std::move(factory);
  return base::Error();
}

base::Error Registry::BuildSingleStore(const base::Context& ctx, const std::string& name,
                                       const ProviderFactory& factory, const StoreConfig& sc,
                                       std::shared_ptr<Provider>* out) const {
  std::shared_ptr<Provider> provider;
  if (auto err = factory(sc.Config.view(), &provider)) {
    return base::Errorf("create provider for %q store: %w", name, err);
  }
  // Init runs on the bare provider before it is wrapped or handed out, so a store that fails here
  // does not reach the caller.
  if (auto init = As<Initializer>(provider)) {
    if (auto err = init->Init(ctx)) return base::Errorf("initialize store %q: %w", name, err);
  }
  if (auto standalone = As<Standaloner>(provider); standalone && standalone->IsStandalone()) {
    *out = provider;
    return base::Error();
  }
  // A provider that is no Timeouter passes a zero duration to the wrapper.
  base::Duration timeout;
  if (auto t = As<Timeouter>(provider)) timeout = t->Timeout();
  std::shared_ptr<store::SecretStore> wrapped;
  if (auto err = store::NewSecretStore(name, provider, &wrapped, {store::WithTimeout(timeout)})) {
    return err;
  }
  *out = wrapped;
  return base::Error();
}

void Registry::CloseStores(const base::Context& ctx, const StoreMap& stores) {
  // The context may already be cancelled when a failed initialisation gets here, and the stores
  // must still be closed.
  base::Context quiet = base::WithoutCancel(ctx);
  for (const auto& [name, provider] : stores) {
    if (auto closer = As<Closer>(provider)) closer->Close(quiet);
  }
}

base::Error Registry::InitStores(const base::Context& ctx, const Config* cfg) {
  {
    std::shared_lock lock(mu_);
    // This test comes first, so a registry without factories fails even for a null configuration.
    if (factories_.empty()) return base::New("factories must be added before initialize stores");
  }
  if (cfg == nullptr || cfg->Stores.IsNil()) return base::Error();
  // The exchange claims the registry in one atomic step, so two concurrent calls cannot both start
  // building. A null configuration has returned above and leaves the claim free.
  if (is_initialized_.exchange(true)) return base::New("stores have been initialized");

  std::mutex collected_mu;
  StoreMap collected;
  auto [group, build_ctx] = base::TaskGroup::WithContext(ctx);
  base::Error scheduling_err;
  for (const auto& [name, sc] : cfg->Stores) {
    // The task gets its own copy of the factory, so a Set during the build cannot change or
    // destroy it.
    ProviderFactory factory;
    {
      std::shared_lock lock(mu_);
      auto it = factories_.find(sc.Type);
      if (it != factories_.end()) factory = it->second;
    }
    if (!factory) {
      base::Error err = base::Errorf("unknown provider type %q for store %q", sc.Type, name);
      if (sc.Required) {
        // Builds already started still finish, so that what they made is
        // closed below rather than leaked.
        scheduling_err = err;
        break;
      }
      logger_->Warn(kSkippingOptional, {{"store", name}, {"error", err.Message()}});
      continue;
    }
    // collected and its mutex are captured by reference, which holds because Wait runs before they
    // go out of scope. name and sc are copied, as the task can outlast this loop step.
    group.Go([this, &collected_mu, &collected, bctx = build_ctx, name = name, sc = sc,
              factory = std::move(factory)]() -> base::Error {
      std::shared_ptr<Provider> built;
      base::Error err = BuildSingleStore(bctx, name, factory, sc, &built);
      if (err) {
        // Returning the error fails the group, while an optional store's error ends as a warning.
        if (sc.Required) return err;
        logger_->Warn(kSkippingOptional, {{"store", name}, {"error", err.Message()}});
        return base::Error();
      }
      std::lock_guard<std::mutex> lock(collected_mu);
      collected[name] = std::move(built);
      return base::Error();
    });
  }
  base::Error err = group.Wait();
  // An unknown type of a required store takes precedence over errors from the builds.
  if (scheduling_err) err = scheduling_err;
  if (!err) {
    std::unique_lock lock(mu_);
    // Close clears the flag under this same lock. Finding it false means Close ran during the
    // build, and committing now would leave open stores in a closed registry.
    if (is_initialized_.load()) {
      for (auto& [name, provider] : collected) stores_[name] = provider;
      return base::Error();
    }
    err = base::New("registry was closed during initialization");
  }
  // Giving up the claim lets a failed initialisation be tried again.
  is_initialized_.store(false);
  std::lock_guard<std::mutex> lock(collected_mu);
  CloseStores(ctx, collected);
  return err;
}

base::Error Registry::GetStore(const std::string& name, std::shared_ptr<Provider>* out) const {
  // The caller receives shared ownership, so the provider object outlives a later Close, though it
  // may then be closed. On a miss, out is left alone.
  std::shared_lock lock(mu_);
  auto it = stores_.find(name);
  if (it == stores_.end()) return NewStoreNotFoundError(name);
  *out = it->second;
  return base::Error();
}

base::Error Registry::Close(const base::Context& ctx) {
  StoreMap taken;
  {
    std::unique_lock lock(mu_);
    // Swapping the map out under the lock hands each store to one Close call. A second Close finds
    // an empty map and succeeds.
    taken.swap(stores_);
    is_initialized_.store(false);
  }
  std::mutex errs_mu;
  // Keyed by name, so the joined message follows name order and not the order in which the closes
  // finish.
  std::map<std::string, base::Error> errs;
  base::TaskGroup group;
  for (const auto& [name, provider] : taken) {
    // The task reports success even when a close fails; the failure goes into errs, so all of them
    // are returned and not just one.
    group.Go([&, name = name, provider = provider]() -> base::Error {
      if (auto closer = As<Closer>(provider)) {
        if (auto err = closer->Close(ctx)) {
          std::lock_guard<std::mutex> lock(errs_mu);
          errs[name] = base::Errorf("close store %q: %w", name, err);
        }
      }
      return base::Error();
    });
  }
  group.Wait();
  std::vector<base::Error> joined;
  for (auto& [name, err] : errs) joined.push_back(err);
  return base::Join(joined);
}

std::shared_ptr<Registry> NewRegistry(std::initializer_list<RegistryOption> options) {
  auto r = std::make_shared<Registry>();
  for (const auto& opt : options) opt(r.get());
  return r;
}

std::shared_ptr<Registry> NewDefaultRegistry(std::initializer_list<RegistryOption> options) {
  // The options are applied first, so a warning about a default factory reaches the caller's
  // logger.
  auto r = NewRegistry(options);
  const struct {
    std::string_view type;
    ProviderFactory factory;
    const char* failure;
  } defaults[] = {
      {kTypeFile, providers::NewFileFactory(), "Failed to add default file factory"},
      {kTypeEnv, providers::NewEnvFactory(), "Failed to add default env factory"},
      {kTypeInline, providers::NewInlineFactory(), "Failed to add default inline factory"},
      {kTypeHashicorpVault, providers::NewVaultFactory(), "Failed to add default vault factory"},
      {kTypeHashicorpConsul, providers::NewConsulFactory(), "Failed to add default consul factory"},
  };
  for (const auto& d : defaults) {
    // A failure here is logged and the registry is still returned, without that factory.
    if (auto err = r->Add(ProviderType(d.type), d.factory)) {
      r->Log().Warn(d.failure, {{"error", err.Message()}});
    }
  }
  return r;
}

}  // namespace norq::kv::registry
