/*
 * Decodes the stores into a default configuration, puts the reference in its secret field and has
 * the resolver replace it in place; out is written only on success.
 */
#include "testing_resolve.h"

#include "config/defaults.h"
#include "config/load_config.h"

namespace norq::cloud::testing {

base::Error ResolveReference(const std::string& stores, const std::string& reference,
                             std::string* out) {
  config::KespConfig c = config::GetDefaultConfig();
  if (auto err = c.KV.Stores.Decode(stores)) return err;
  c.Security.Secret = reference;
  if (auto err = config::resolveKVReferences(base::Background(), &c)) return err;
  *out = c.Security.Secret;
  return base::Error();
}

}  // namespace norq::cloud::testing
