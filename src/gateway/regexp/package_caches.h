// The package's ten caches, made when first used and living for the whole
// process. Each sits behind an atomically replaceable reference: Store puts
// a new cache in place, and an operation that already loaded the old one
// finishes on it.
//
// Thread-safety: Load and Store may be called from any thread at the same
// time.
#pragma once

#include <memory>
#include <mutex>

#include "gateway/regexp/result_caches.h"

namespace norq::gateway::regexp {

// A shared pointer that is loaded and replaced atomically. Guarded by a
// mutex rather than std::atomic<std::shared_ptr>: libstdc++ 12 guards that
// one with a lock bit that ThreadSanitizer cannot see.
template <class T>
class atomicRef {
 public:
  explicit atomicRef(std::shared_ptr<const T> v) : p_(std::move(v)) {}
  std::shared_ptr<const T> Load() const {
    std::lock_guard lock(mu_);
    return p_;
  }
  void Store(std::shared_ptr<const T> v) {
    std::lock_guard lock(mu_);
    p_.swap(v);
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const T> p_;
};

atomicRef<regexpCache>& compileCache();
atomicRef<regexpCache>& compilePOSIXCache();
atomicRef<regexpStrRetBoolCache>& matchStringCache();
atomicRef<regexpByteRetBoolCache>& matchCache();
atomicRef<regexpStrStrRetStrCache>& replaceAllStringCache();
atomicRef<regexpStrStrRetStrCache>& replaceAllLiteralStringCache();
atomicRef<regexpStrFuncRetStrCache>& replaceAllStringFuncCache();
atomicRef<regexpStrRetSliceStrCache>& findStringSubmatchCache();
atomicRef<regexpStrIntRetSliceStrCache>& findAllStringCache();
atomicRef<regexpStrIntRetSliceSliceStrCache>& findAllStringSubmatchCache();

// A cache with the package's settings: no expiry, defaultCacheMaxEntries
// entries, enabled, no reporter.
std::shared_ptr<cache> newDefaultCache(std::string name);

}  // namespace norq::gateway::regexp
