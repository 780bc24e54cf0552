// oasParsedCache: the process-wide cache of parsed OpenAPI documents,
// keyed by API id, update time and the SHA-256 of the document text (see
// APIDefinition::oasCacheKey). Entries live 300 seconds from the moment
// they are stored (reads do not renew them); expired ones are swept every
// 600 seconds.
//
// Entries are held documents, never changed, shared by every definition
// that takes them.
//
// Thread-safety: safe for concurrent use from any number of threads.
#pragma once

#include <chrono>
#include <memory>

#include "base/duration.h"
#include "base/ttl_cache.h"
#include "models/oas.h"

namespace norq::models {

using OASCache = base::TTLCache<std::shared_ptr<const HeldOASDocument>>;

inline constexpr base::Duration kOASCacheLifetime = std::chrono::seconds(300);
inline constexpr base::Duration kOASCacheSweepInterval = std::chrono::seconds(600);

// The process-wide cache, made empty on first use.
OASCache& oasParsedCache();

}  // namespace norq::models
