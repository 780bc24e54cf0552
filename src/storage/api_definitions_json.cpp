/*
 * Answers requests for an organisation's API definitions from one cached snapshot per
 * organisation. A request takes the snapshot from the cache or from a load shared with concurrent
 * callers, then lets it answer for the given tags and client. Each snapshot carries the generation
 * it was loaded under, and a mismatch with the current one means the data changed meanwhile. The
 * work is then repeated, up to kCacheLoadAttempts times, before errOrgDataCacheStale is returned.
 */
#include "runtime/freed_memory.h"
#include "storage/org_cache_entries.h"
#include "storage/storage.h"

namespace norq::storage {

namespace {

base::SingleFlight<std::shared_ptr<const orgAPISnapshot>>& orgAPISnapshotSingleflight() {
  static base::SingleFlight<std::shared_ptr<const orgAPISnapshot>> group;
  return group;
}

std::pair<std::shared_ptr<const orgAPISnapshot>, base::Error> LoadSnapshot(
    const std::string& org_id) {
  if (auto hit = getCachedOrgAPISnapshot(org_id)) return {hit, {}};
  apiDefinitionsLoad load;
  if (base::Error err = loadAPIDefinitions(org_id, &load)) return {nullptr, err};
  const uint64_t g = load.Generation;
  // If the load began under generation 7 and the current one is 8, the rows may predate the
  // change, so no snapshot is built from them.
  if (currentAPIJSONCacheGeneration(org_id) != g) return {nullptr, errOrgDataCacheStale};
  std::shared_ptr<const orgAPISnapshot> snap;
  if (base::Error err = newOrgAPISnapshot(load.APIs, g, &snap)) return {nullptr, err};
  if (currentAPIJSONCacheGeneration(org_id) != g) return {nullptr, errOrgDataCacheStale};
  OrgDataCache().Set(apisKey(org_id), std::any(snap));
  // The load freed far more than the snapshot keeps (the stored documents'
  // generic trees, the rows' text).
  runtime::ReturnFreedMemorySoon();
  // An entry that went stale while being stored may stay in the cache: getCachedOrgAPISnapshot
  // compares generations and removes it.
  if (currentAPIJSONCacheGeneration(org_id) != g) return {nullptr, errOrgDataCacheStale};
  return {snap, {}};
}

}  // namespace

std::shared_ptr<const orgAPISnapshot> getCachedOrgAPISnapshot(const std::string& org_id) {
  const std::string key = apisKey(org_id);
  std::optional<std::any> value = OrgDataCache().Get(key);
  if (!value) return nullptr;
  if (auto* snap = std::any_cast<std::shared_ptr<const orgAPISnapshot>>(&*value)) {
    if (*snap && (*snap)->Generation == currentAPIJSONCacheGeneration(org_id)) return *snap;
  }
  OrgDataCache().Delete(key);
  return nullptr;
}

base::Error getOrgAPISnapshot(const std::string& org_id,
                              std::shared_ptr<const orgAPISnapshot>* out) {
  out->reset();
  for (int attempt = 0; attempt < kCacheLoadAttempts; ++attempt) {
    if (auto hit = getCachedOrgAPISnapshot(org_id)) {
      *out = std::move(hit);
      return {};
    }
    auto r = orgAPISnapshotSingleflight().Do(apisKey(org_id), [&] { return LoadSnapshot(org_id); });
    if (r.err) {
      // Only staleness is worth another attempt; other errors go straight to the caller.
      if (r.err == errOrgDataCacheStale) continue;
      return r.err;
    }
    const std::shared_ptr<const orgAPISnapshot>& snap = *r.value;
    if (snap && snap->Generation == currentAPIJSONCacheGeneration(org_id)) {
      *out = snap;
      return {};
    }
  }
  return errOrgDataCacheStale;
}

base::Error GetAPIDefinitionsAsJSON(const std::string& org_id, const Tags& tags,
                                    const std::string& client_id, bool load_oas, SharedText* out) {
  out->reset();
  for (int attempt = 0; attempt < kCacheLoadAttempts; ++attempt) {
    std::shared_ptr<const orgAPISnapshot> snap;
    if (base::Error err = getOrgAPISnapshot(org_id, &snap)) return err;
    SharedText text;
    if (base::Error err = snap->answer(tags, client_id, load_oas, &text)) return err;
    // Checked again because the data may have changed while the answer was built. Until this
    // holds, out stays null.
    if (snap->Generation == currentAPIJSONCacheGeneration(org_id)) {
      *out = std::move(text);
      return {};
    }
  }
  return errOrgDataCacheStale;
}

}  // namespace norq::storage
