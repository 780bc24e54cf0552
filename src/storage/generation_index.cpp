/*
 * Holds the organisation data cache and, beside it, two change counters per organisation. An
 * invalidation moves a counter and then deletes the cached entries, so a loader that noted the
 * counter before its load can tell afterwards that its data is out of date. InitializeCache has to
 * run before the readers start, because it replaces the cache object they use.
 */
#include <shared_mutex>
#include <unordered_map>

#include "config/snapshot.h"
#include "storage/org_cache_entries.h"
#include "storage/org_data_cache.h"

namespace norq::storage {

const base::Error errOrgDataCacheStale = base::New("org data cache generation changed during load");

namespace {

constexpr int64_t kDefaultOrgCacheMinutes = 60;

// An organisation's two generations: the one every change of its data
// moves, and the one its identity-provider changes move, which leave API
// and policy entries alone.
struct orgGenerations {
  uint64_t org = 0;
  uint64_t idps = 0;
};

struct apiJSONCacheKeyIndex {
  std::shared_mutex mu;
  std::unordered_map<std::string, orgGenerations> generations;  // guarded by mu
};

apiJSONCacheKeyIndex& apiJSONCacheIndex() {
  static apiJSONCacheKeyIndex index;
  return index;
}

// Replaced only by InitializeCache, which runs before any reader starts.
std::unique_ptr<base::TTLCache<std::any>>& OrgDataCacheSlot() {
  static std::unique_ptr<base::TTLCache<std::any>> slot =
      std::make_unique<base::TTLCache<std::any>>(kDefaultOrgCacheMinutes * base::kMinute,
                                                 kDefaultOrgCacheMinutes * base::kMinute);
  return slot;
}

}  // namespace

std::string apisKey(const std::string& org_id) { return org_id + "-apis"; }
std::string policiesKey(const std::string& org_id) { return org_id + "-pols"; }
std::string idpsKey(const std::string& org_id) { return org_id + "-client-idps"; }

base::TTLCache<std::any>& OrgDataCache() { return *OrgDataCacheSlot(); }

// A setting of 15 keeps entries 15 minutes; 0 or a negative one means 60. The old cache is
// destroyed here, so a reference taken earlier from OrgDataCache dangles.
void InitializeCache() {
  int64_t minutes = config::GetConfig().OrgCacheExpiration;
  if (minutes <= 0) minutes = kDefaultOrgCacheMinutes;
  OrgDataCacheSlot() =
      std::make_unique<base::TTLCache<std::any>>(minutes * base::kMinute, minutes * base::kMinute);
  resetAPIJSONCacheIndex();
}

uint64_t currentAPIJSONCacheGeneration(const std::string& org_id) {
  apiJSONCacheKeyIndex& index = apiJSONCacheIndex();
  std::shared_lock lock(index.mu);
  // Uses find, not [], because inserting an unknown organisation would write under a shared lock;
  // unknown reads as 0.
  auto it = index.generations.find(org_id);
  return it == index.generations.end() ? 0 : it->second.org;
}

clientIdPGenerations currentClientIdPGenerations(const std::string& org_id) {
  apiJSONCacheKeyIndex& index = apiJSONCacheIndex();
  // One lock for both numbers, so they belong to the same moment.
  std::shared_lock lock(index.mu);
  auto it = index.generations.find(org_id);
  if (it == index.generations.end()) return {};
  return {it->second.org, it->second.idps};
}

void resetAPIJSONCacheIndex() {
  apiJSONCacheKeyIndex& index = apiJSONCacheIndex();
  std::unique_lock lock(index.mu);
  index.generations = {};
}

void InvalidateOrgAPIJSONCache(const std::string& org_id) {
  {
    apiJSONCacheKeyIndex& index = apiJSONCacheIndex();
    std::unique_lock lock(index.mu);
    // Moves before the deletions: in the reverse order a loader could store old data after the
    // delete and still see its generation unchanged.
    ++index.generations[org_id].org;
  }
  base::TTLCache<std::any>& cache = OrgDataCache();
  cache.Delete(apisKey(org_id));
  cache.Delete(policiesKey(org_id));
  cache.Delete(idpsKey(org_id));
}

void InvalidateOrgClientIdPCache(const std::string& org_id) {
  {
    apiJSONCacheKeyIndex& index = apiJSONCacheIndex();
    std::unique_lock lock(index.mu);
    // The other counter stays, so policy keys built from it remain valid.
    ++index.generations[org_id].idps;
  }
  OrgDataCache().Delete(idpsKey(org_id));
}

std::pair<std::string, uint64_t> PoliciesJSONCacheKeyWithGeneration(const std::string& org_id) {
  // Read once, so the number returned is the one in the key: generation 3 of "acme" gives
  // "acme-3-policies-json". The next change yields a new key, and the old entry is no longer
  // found.
  const uint64_t g = currentAPIJSONCacheGeneration(org_id);
  return {org_id + "-" + std::to_string(g) + "-policies-json", g};
}

}  // namespace norq::storage
