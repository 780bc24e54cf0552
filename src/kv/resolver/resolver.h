// The secret-reference resolver: rewrites the references of one string, or
// of every string of a JSON document, into the values they name.
//
// Stores are found through a StoreGetter only. Within one ResolveAll call
// each distinct (store, path) is fetched once and each distinct (store,
// path, fragment) extracted once, failures included; when a document names
// two or more distinct (store, path) pairs they are fetched in parallel,
// at most kMaxParallelFetches at a time, before the document is walked.
//
// Error texts quote references, never resolved values, and never a whole
// string that a reference sits in (such a string may hold an inline
// password next to the reference).
//
// Thread-safety: a Resolver has no mutable state; Resolve and ResolveAll may
// run concurrently on one resolver. The StoreGetter must stay alive while
// the resolver is in use.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "kv/provider.h"

namespace norq::kv::resolver {

inline constexpr int kMaxParallelFetches = 16;

class Resolver {
 public:
  virtual ~Resolver() = default;
  // input with its references replaced by their values.
  virtual base::Error Resolve(const base::Context& ctx, std::string_view input,
                              std::string* out) const = 0;
  // The JSON document with every string resolved, as compact JSON (members
  // sorted, numbers as written, <, > and & unescaped). A document without
  // any marker comes back byte for byte.
  virtual base::Error ResolveAll(const base::Context& ctx, std::string_view json,
                                 std::string* out) const = 0;
};

struct ResolverSettings {
  // References to stores the getter does not know stay as written.
  bool lenient = false;
};
using ResolverOption = void (*)(ResolverSettings*);

// The option that makes a resolver lenient; only the registry's bootstrap
// uses it, to resolve remote stores' settings through the local stores.
ResolverOption WithLenientMode();

std::shared_ptr<const Resolver> NewResolver(std::shared_ptr<const StoreGetter> registry,
                                            std::initializer_list<ResolverOption> options = {});

}  // namespace norq::kv::resolver
