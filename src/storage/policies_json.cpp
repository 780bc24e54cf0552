/*
 * Answers an organisation's policies as JSON from a cached entry tied to one generation of its
 * data. A request takes the entry from the cache or loads it, encodes it once and hands out the
 * shared text only if the generation still stands. A change in between sends it round again, up to
 * kCacheLoadAttempts times, before it fails as stale.
 */
#include "encoding/json/encode.h"
#include "storage/org_cache_entries.h"
#include "storage/storage.h"

namespace norq::storage {

namespace {

std::shared_ptr<const orgPoliciesCacheEntry> getCachedOrgPolicies(const std::string& org_id) {
  const std::string key = policiesKey(org_id);
  std::optional<std::any> value = OrgDataCache().Get(key);
  if (!value) return nullptr;
  if (auto* entry = std::any_cast<std::shared_ptr<const orgPoliciesCacheEntry>>(&*value)) {
    if (*entry && (*entry)->Generation == currentAPIJSONCacheGeneration(org_id)) return *entry;
  }
  // Reached for an entry of another type, a null one or one of an older generation.
  OrgDataCache().Delete(key);
  return nullptr;
}

base::Error getOrgPoliciesEntry(const std::string& org_id,
                                std::shared_ptr<const orgPoliciesCacheEntry>* out) {
  out->reset();
  for (int attempt = 0; attempt < kCacheLoadAttempts; ++attempt) {
    if (auto hit = getCachedOrgPolicies(org_id)) {
      *out = std::move(hit);
      return {};
    }
    policiesLoad load;
    if (base::Error err = loadPolicies(org_id, &load)) return err;
    const uint64_t g = load.Generation;
    // The generation was noted before the store was asked, so a difference means the list may
    // predate a change.
    if (currentAPIJSONCacheGeneration(org_id) != g) continue;
    auto entry = std::make_shared<orgPoliciesCacheEntry>();
    entry->Policies = std::move(load.Policies);
    entry->Generation = g;
    std::shared_ptr<const orgPoliciesCacheEntry> shared = entry;
    OrgDataCache().Set(policiesKey(org_id), std::any(shared));
    // Checked again because a change between the first check and Set would leave an outdated entry
    // behind.
    if (currentAPIJSONCacheGeneration(org_id) == g) {
      *out = std::move(shared);
      return {};
    }
    OrgDataCache().Delete(policiesKey(org_id));
  }
  return errOrgDataCacheStale;
}

}  // namespace

base::Error orgPoliciesCacheEntry::jsonString(SharedText* out) const {
  // Concurrent callers wait for one encoding; its error is kept as well and returned to each later
  // caller of this entry.
  std::call_once(encodedJSONOnce, [this] {
    auto text = std::make_shared<std::string>();
    if (!Policies || Policies->empty()) {
      // No policies answer an empty array, never null.
      *text = "[]";
    } else {
      encodedJSONErr = encoding::json::Marshal(*Policies, text.get());
    }
    EncodedJSON = std::move(text);
  });
  *out = EncodedJSON;
  return encodedJSONErr;
}

base::Error GetPoliciesAsJSON(const std::string& org_id, SharedText* out) {
  out->reset();
  for (int attempt = 0; attempt < kCacheLoadAttempts; ++attempt) {
    std::shared_ptr<const orgPoliciesCacheEntry> entry;
    if (base::Error err = getOrgPoliciesEntry(org_id, &entry)) return err;
    SharedText text;
    if (base::Error err = entry->jsonString(&text)) return err;
    if (entry->Generation == currentAPIJSONCacheGeneration(org_id)) {
      *out = std::move(text);
      return {};
    }
  }
  return errOrgDataCacheStale;
}

}  // namespace norq::storage
