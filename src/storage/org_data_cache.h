// The per-organisation caches of API definitions, policies and client
// identity providers, and the JSON answers of "GetApiDefinitions",
// "GetPolicies", "GetClientIdPs" and "GetClientIdP".
//
// Every organisation has a generation that only grows; a change bumps it
// and drops the organisation's entries. Each entry carries the generation
// it was built under, and an answer is returned only when the generation
// did not move while it was made, so an answer is never older than the
// last invalidation that finished before it. Identity providers also
// carry a generation of their own, moved by their changes alone. The JSON of each API is
// encoded once per snapshot, and the answers themselves are built once per
// snapshot and request shape and shared (immutable) by every caller.
//
// Thread-safety: every function may be called from any task at once, except
// InitializeCache, which replaces the cache and runs at start-up (or between
// tests) while no other task uses it.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/ttl_cache.h"
#include "models/client_idp.h"
#include "reflect/slice.h"

namespace norq::storage {

// "org data cache generation changed during load"; compare by identity.
extern const base::Error errOrgDataCacheStale;

// The shared cache of the three entries per organisation (and of the
// certificate texts other functions keep under "cert-" keys).
base::TTLCache<std::any>& OrgDataCache();

void InitializeCache();
uint64_t currentAPIJSONCacheGeneration(const std::string& org_id);
void resetAPIJSONCacheIndex();
void InvalidateOrgAPIJSONCache(const std::string& org_id);
// An identity-provider change: moves the organisation's identity-provider
// generation and drops its providers entry, leaving APIs and policies.
void InvalidateOrgClientIdPCache(const std::string& org_id);
// "<org>-<generation>-policies-json" and the generation.
std::pair<std::string, uint64_t> PoliciesJSONCacheKeyWithGeneration(const std::string& org_id);

using SharedText = std::shared_ptr<const std::string>;
using Tags = reflect::Slice<std::string>;

base::Error GetAPIDefinitionsAsJSON(const std::string& org_id, const Tags& tags,
                                    const std::string& client_id, bool load_oas, SharedText* out);
base::Error GetPoliciesAsJSON(const std::string& org_id, SharedText* out);
base::Error GetClientIdPs(const std::string& org_id, const Tags& tags, const std::string& client_id,
                          std::vector<std::shared_ptr<const models::ClientIdP>>* out);
base::Error GetClientIdPsAsJSON(const std::string& org_id, const Tags& tags,
                                const std::string& client_id, std::string* out);
// No such IdP, or none of its APIs visible: *out null and no error.
base::Error GetClientIdP(const std::string& org_id, const std::string& client_idp_id,
                         const Tags& tags, const std::string& client_id,
                         std::shared_ptr<const models::ClientIdP>* out);
// The empty text when there is no visible IdP.
base::Error GetClientIdPAsJSON(const std::string& org_id, const std::string& client_idp_id,
                               const Tags& tags, const std::string& client_id, std::string* out);
// Reloads the organisation's entries after a control-plane change and
// writes the reload notice for its gateway groups.
base::Error DoReload(const std::string& org_id);

}  // namespace norq::storage
