// The secret-store interfaces: what a store is, the optional abilities a
// provider may add, and how the registry finds those abilities through
// wrappers.
//
// A provider is one secret store. Beside Get it may implement any of the
// optional interfaces (Initializer, Standaloner, Timeouter, Closer); a wrapper
// such as the SecretStore implements Unwrapper so that the abilities of what
// it wraps stay reachable through As.
//
// Thread-safety: implementations must allow Get from several threads at
// once; the prefetch of the resolver does that.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/duration.h"
#include "base/error.h"

namespace norq::kv {

class Provider {
 public:
  virtual ~Provider() = default;
  // The text stored at path, or an error (KeyNotFoundError for a missing key,
  // StoreUnavailableError for a failing back-end).
  virtual base::Error Get(const base::Context& ctx, const std::string& path, std::string* out) = 0;
};

// Called once right after the factory made the provider.
class Initializer {
 public:
  virtual ~Initializer() = default;
  virtual base::Error Init(const base::Context& ctx) = 0;
};

// True means the provider is used bare, without a SecretStore around it.
class Standaloner {
 public:
  virtual ~Standaloner() = default;
  virtual bool IsStandalone() const = 0;
};

// The per-fetch time-out of the SecretStore that wraps the provider.
class Timeouter {
 public:
  virtual ~Timeouter() = default;
  virtual base::Duration Timeout() const = 0;
};

class Closer {
 public:
  virtual ~Closer() = default;
  virtual base::Error Close(const base::Context& ctx) = 0;
};

// A provider that wraps another one.
class Unwrapper {
 public:
  virtual ~Unwrapper() = default;
  virtual std::shared_ptr<Provider> Unwrap() const = 0;
};

// Finds stores by name; implemented by the registry. A missing store is an
// error wrapping ErrStoreNotFound.
class StoreGetter {
 public:
  virtual ~StoreGetter() = default;
  virtual base::Error GetStore(const std::string& name, std::shared_ptr<Provider>* out) const = 0;
};

// Makes a provider from the store's raw JSON settings (possibly empty).
using ProviderFactory =
    std::function<base::Error(std::string_view raw_config, std::shared_ptr<Provider>* out)>;

// The longest chain of wrappers As follows, so that a wrapper that wraps
// itself cannot loop for ever.
inline constexpr int kMaxUnwrapDepth = 100;

// The first provider in the chain p, p->Unwrap(), ... that implements T, or
// null. The result shares ownership with the provider that implements it.
template <class T>
std::shared_ptr<T> As(std::shared_ptr<Provider> p) {
  for (int i = 0; i < kMaxUnwrapDepth && p; ++i) {
    if (auto hit = std::dynamic_pointer_cast<T>(p)) return hit;
    auto* wrapper = dynamic_cast<Unwrapper*>(p.get());
    if (wrapper == nullptr) return nullptr;
    p = wrapper->Unwrap();
  }
  return nullptr;
}

}  // namespace norq::kv
