// Resolves one secret reference the way start-up does: through the
// configuration's stores and resolver, with the cloud factories.
#pragma once

#include <string>

#include "base/error.h"

namespace norq::cloud::testing {

// stores: the JSON object of the configuration's "kv" "stores" member.
base::Error ResolveReference(const std::string& stores, const std::string& reference,
                             std::string* out);

}  // namespace norq::cloud::testing
