// Listings of the gateways' namespace (Store, no prefix) for one
// organisation's gateway: the keys matching a filter (pattern as Store's
// GetKeys: the filter followed by "*"), and optionally their values,
// without the keys that skip names and without other organisations' keys
// (KeyOwners).
//
// The scan reads Redis in pages, and each page's values and key sessions
// that the owners need are read in one GetMulti. A listing is bounded in
// the keys it visits (every key the scan returns, listed or not) and in the
// bytes of its answer (the listed names and values); past either bound it
// stops and answers an error, never a part of the listing. The bounds lie
// far above what a gateway lists and may be changed through the
// environment (ListingLimitsFromEnv). A failed Redis read answers an empty
// listing without an error, as Store's own listings do; the manager logs it.
//
// Thread-safety: every function may run from any task at once.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "models/keys_values_pair.h"
#include "storage/key_owner.h"

namespace norq::storage {

struct ListingLimits {
  size_t MaxKeys = size_t{1} << 22;
  size_t MaxBytes = size_t{64} << 20;
};

inline constexpr char kListingMaxKeysEnv[] = "VORL_NORQ_KEYLISTING_MAXKEYS";
inline constexpr char kListingMaxBytesEnv[] = "VORL_NORQ_KEYLISTING_MAXBYTES";

// The defaults, each replaced by its variable when that holds a positive
// decimal integer (anything else is logged once and ignored); read once.
const ListingLimits& ListingLimitsFromEnv();

// The names a listing leaves out whoever owns them.
using SkipKey = std::function<bool(const std::string& key)>;

base::Error ListKeys(const KeyOwners& owners, const std::string& filter, const SkipKey& skip,
                     const ListingLimits& limits, std::vector<std::string>* keys);

// Keys sorted and with the manager's prefix, as Store's own value listing
// gives them, each with its value (empty when it vanished before the read).
base::Error ListKeysAndValues(const KeyOwners& owners, const std::string& filter,
                              const SkipKey& skip, const ListingLimits& limits,
                              models::KeysValuesPair* pair);

}  // namespace norq::storage
