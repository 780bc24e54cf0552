// SecretStore: the wrapper the registry puts around every remote provider.
//
// It refuses work once closed, bounds each fetch by a time-out (5 seconds
// unless a positive one is given) and merges concurrent fetches of one path
// into one provider call. The shared fetch runs on its own thread under a
// context that keeps the starting caller's values but not its cancellation,
// so a caller that gives up does not fail the others; it is bounded only by
// the store's time-out. Nothing is cached once a fetch has ended.
//
// Thread-safety: Get and Close may be called from any thread at once.
#pragma once

#include <atomic>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/duration.h"
#include "kv/provider.h"

namespace norq::kv::store {

inline constexpr base::Duration kDefaultTimeout = base::kSecond * 5;

struct SecretStoreSettings {
  base::Duration timeout = kDefaultTimeout;
};
using SecretStoreOption = std::function<void(SecretStoreSettings*)>;

// Sets the per-fetch time-out when d is positive; otherwise keeps the default.
SecretStoreOption WithTimeout(base::Duration d);

class SecretStore final : public Provider, public Unwrapper, public Closer {
 public:
  struct Flights;

  SecretStore(std::string name, std::shared_ptr<Provider> provider, base::Duration timeout);
  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;

  base::Error Get(const base::Context& ctx, const std::string& path, std::string* out) override;
  std::shared_ptr<Provider> Unwrap() const override { return provider_; }
  // Closes the wrapped provider (when it can be closed) on the first call;
  // later calls do nothing. A Get already waiting is not interrupted.
  base::Error Close(const base::Context& ctx) override;

  const std::string& Name() const { return name_; }
  base::Duration Timeout() const { return timeout_; }

 private:
  std::string name_;
  std::shared_ptr<Provider> provider_;
  std::shared_ptr<Flights> flights_;
  std::atomic<bool> is_closed_{false};
  base::Duration timeout_;
};

// A store named name around provider; a null provider is an error.
base::Error NewSecretStore(const std::string& name, std::shared_ptr<Provider> provider,
                           std::shared_ptr<SecretStore>* out,
                           std::initializer_list<SecretStoreOption> options = {});

}  // namespace norq::kv::store
