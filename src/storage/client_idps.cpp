/*
 * Finds the client IdPs a caller may see and cuts each one's API mappings down to the APIs visible
 * to that caller. Lists come from a cached entry per organisation, which joins the IdPs with the
 * organisation's API snapshot, while a single IdP is read from Db on each attempt. Both depend on
 * two generations, one for the organisation and one for its IdPs. These are compared before a
 * result is handed out, and a change in either starts the work again, up to kCacheLoadAttempts
 * times.
 */
#include <algorithm>
#include <set>

#include "base/ascii.h"
#include "config/snapshot.h"
#include "encoding/json/encode.h"
#include "storage/org_cache_entries.h"
#include "storage/package_log.h"
#include "storage/storage.h"

namespace norq::storage {

namespace {

// A caller without tags sees every API, whatever the ownership setting. With tags, ownership can
// only add APIs that the tags did not match.
bool Visible(const models::APIDefinition& api, const Tags& tags, const std::string& client_id,
             bool ownership) {
  if (tags.empty()) return true;
  if (api.ContainsTags(tags)) return true;
  return ownership && ownedByCaller(client_id, api);
}

// A copy of idp whose api_mappings keep only the visible APIs.
IdPRef Pruned(const models::ClientIdP& idp, const std::set<std::string>& visible) {
  // The original may be shared through the cache with other callers, so the mappings are replaced
  // on a copy.
  auto copy = std::make_shared<models::ClientIdP>(idp);
  reflect::Map<std::string, models::ScopeMapping> kept =
      reflect::Map<std::string, models::ScopeMapping>::Empty();
  for (const auto& [api_id, mapping] : idp.APIMappings) {
    if (visible.contains(api_id)) kept[api_id] = mapping;
  }
  copy->APIMappings = std::move(kept);
  return copy;
}

std::shared_ptr<const clientIdPCacheEntry> getCachedClientIdPs(const std::string& org_id) {
  const std::string key = idpsKey(org_id);
  std::optional<std::any> value = OrgDataCache().Get(key);
  if (!value) return nullptr;
  if (auto* entry = std::any_cast<std::shared_ptr<const clientIdPCacheEntry>>(&*value)) {
    // Both generations must match, since the entry holds API definitions as well as IdPs.
    if (*entry && (*entry)->generations() == currentClientIdPGenerations(org_id)) return *entry;
  }
  OrgDataCache().Delete(key);
  return nullptr;
}

// No IdPs give "[]". After an error out holds a partial list, so callers must pass a scratch
// string and discard it.
base::Error EncodeList(const std::vector<IdPRef>& idps, std::string* out) {
  out->assign("[");
  for (size_t i = 0; i < idps.size(); ++i) {
    if (i > 0) out->push_back(',');
    std::string one;
    if (base::Error err = encoding::json::Marshal(*idps[i], &one)) return err;
    out->append(one);
  }
  out->push_back(']');
  return {};
}

}  // namespace

// Goes by the message text, in lower case, and needs both halves: a missing table of another name
// does not count, nor does another failure on this table. A message such as 'relation
// "vorl_client_idps" does not exist' matches.
bool isTableNotFoundErr(const base::Error& err) {
  if (!err) return false;
  const std::string text = base::ToLowerASCII(err.Message());
  const bool names_table = text.find("vorl_client_idps") != std::string::npos ||
                           text.find("client_idps") != std::string::npos;
  const bool missing = text.find("does not exist") != std::string::npos ||
                       text.find("no such table") != std::string::npos ||
                       text.find("doesn't exist") != std::string::npos;
  return names_table && missing;
}

// Indexes the IdPs by the APIs they map. A null list counts as an empty one, and null elements are
// skipped.
std::shared_ptr<const clientIdPCacheEntry> newClientIdPEntry(
    std::shared_ptr<const store::ClientIdPList> idps, const orgAPISnapshot& snapshot,
    clientIdPGenerations generations) {
  auto entry = std::make_shared<clientIdPCacheEntry>();
  if (!idps) idps = std::make_shared<const store::ClientIdPList>();
  for (const reflect::Ptr<models::ClientIdP>& idp : *idps) {
    if (!idp) continue;
    for (const auto& [api_id, mapping] : idp->APIMappings)
      entry->ByAPI[api_id].push_back(idp.Shared());
  }
  for (const reflect::Ptr<models::APIDefinition>& api : *snapshot.APIs) {
    const std::string& api_id = api->APIDefinition.APIID;
    // Keeps only APIs that some IdP maps. A mapped API absent from the snapshot gets no entry
    // here, so it can never become visible.
    if (entry->ByAPI.contains(api_id)) entry->IndexedAPIs[api_id] = api.Shared();
  }
  entry->IdPs = std::move(idps);
  // The generations come from the caller, who took them with the load. Reading the current ones
  // here could mark old data as fresh.
  entry->Generation = generations.Org;
  entry->IdPGeneration = generations.IdPs;
  return entry;
}

// An IdP that maps a1, a2 and a3, of which a1 and a3 are visible, is found under both but returned
// once, with those two mappings. One without a visible API is left out.
std::vector<IdPRef> filterAndPruneClientIdPs(const clientIdPCacheEntry& entry, const Tags& tags,
                                             const std::string& client_id) {
  const bool ownership = config::CurrentConfig()->EnableOwnership;
  std::set<std::string> visible;
  for (const auto& [api_id, api] : entry.IndexedAPIs) {
    if (Visible(*api, tags, client_id, ownership)) visible.insert(api_id);
  }
  std::set<std::string> taken;
  std::vector<IdPRef> out;
  for (const std::string& api_id : visible) {
    auto it = entry.ByAPI.find(api_id);
    if (it == entry.ByAPI.end()) continue;
    for (const IdPRef& idp : it->second) {
      // The first visible API that leads to an IdP adds it; insert reports false for later ones.
      if (!taken.insert(idp->Id.Hex()).second) continue;
      out.push_back(Pruned(*idp, visible));
    }
  }
  // The walk above follows API IDs, so the result is put in order of ClientIdPID. Equal IDs keep
  // the order in which they were found.
  std::stable_sort(out.begin(), out.end(), [](const IdPRef& a, const IdPRef& b) {
    return a->ClientIdPID < b->ClientIdPID;
  });
  return out;
}

// Does for one IdP what filterAndPruneClientIdPs does for a list. Null means that none of its
// mapped APIs is both known and visible.
IdPRef filterTagAndOwnership(const models::ClientIdP& idp,
                             const std::map<std::string, APIRef>& apis, const Tags& tags,
                             const std::string& client_id) {
  const bool ownership = config::CurrentConfig()->EnableOwnership;
  std::set<std::string> visible;
  for (const auto& [api_id, mapping] : idp.APIMappings) {
    auto it = apis.find(api_id);
    if (it != apis.end() && Visible(*it->second, tags, client_id, ownership)) {
      visible.insert(api_id);
    }
  }
  if (visible.empty()) return nullptr;
  return Pruned(idp, visible);
}

base::Error GetClientIdPs(const std::string& org_id, const Tags& tags, const std::string& client_id,
                          std::vector<IdPRef>* out) {
  out->clear();
  for (int attempt = 0; attempt < kCacheLoadAttempts; ++attempt) {
    if (auto hit = getCachedClientIdPs(org_id)) {
      *out = filterAndPruneClientIdPs(*hit, tags, client_id);
      return {};
    }
    clientIdPsLoad load;
    if (base::Error err = loadClientIdPs(org_id, &load)) {
      // An absent table counts as having no IdPs: success with an empty list, and nothing is
      // cached.
      if (isTableNotFoundErr(err)) {
        package_log.Debug("vorl_client_idps not found, IdP feature not yet enabled");
        return {};
      }
      // A failed load is the caller's error, not an empty list: caching or
      // answering "no IdPs" would make gateways drop every IdP they have.
      package_log.Warn("Could not load client IdPs: " + err.Message());
      return err;
    }
    std::shared_ptr<const orgAPISnapshot> snap;
    if (base::Error err = getOrgAPISnapshot(org_id, &snap)) return err;
    // The generations the providers were read under, not those of this
    // call: a change since the load began makes them stale.
    const clientIdPGenerations g = load.Generations;
    // Nothing has been stored yet, so a stale load is simply read again.
    if (currentClientIdPGenerations(org_id) != g) continue;
    std::shared_ptr<const clientIdPCacheEntry> entry = newClientIdPEntry(load.IdPs, *snap, g);
    OrgDataCache().Set(idpsKey(org_id), std::any(entry));
    // A change can also fall between the check above and the store, hence the second look. The
    // entry is removed if it lost that race.
    if (currentClientIdPGenerations(org_id) == g) {
      *out = filterAndPruneClientIdPs(*entry, tags, client_id);
      return {};
    }
    OrgDataCache().Delete(idpsKey(org_id));
  }
  return errOrgDataCacheStale;
}

base::Error GetClientIdPsAsJSON(const std::string& org_id, const Tags& tags,
                                const std::string& client_id, std::string* out) {
  out->clear();
  for (int attempt = 0; attempt < kCacheLoadAttempts; ++attempt) {
    // Taken before the list is fetched, so that a change during the fetch or the encoding is
    // noticed.
    const clientIdPGenerations g = currentClientIdPGenerations(org_id);
    std::vector<IdPRef> idps;
    if (base::Error err = GetClientIdPs(org_id, tags, client_id, &idps)) return err;
    std::string text;
    if (base::Error err = EncodeList(idps, &text)) return err;
    if (currentClientIdPGenerations(org_id) == g) {
      *out = std::move(text);
      return {};
    }
  }
  return errOrgDataCacheStale;
}

base::Error GetClientIdP(const std::string& org_id, const std::string& client_idp_id,
                         const Tags& tags, const std::string& client_id, IdPRef* out) {
  out->reset();
  for (int attempt = 0; attempt < kCacheLoadAttempts; ++attempt) {
    const clientIdPGenerations g = currentClientIdPGenerations(org_id);
    std::shared_ptr<models::ClientIdP> idp;
    if (base::Error err = Db->LoadClientIdP(org_id, client_idp_id, &idp)) return err;
    // An unknown IdP is no error: out stays null and the call succeeds.
    if (!idp) return {};
    std::shared_ptr<const orgAPISnapshot> snap;
    if (base::Error err = getOrgAPISnapshot(org_id, &snap)) return err;
    if (currentClientIdPGenerations(org_id) != g) continue;
    std::map<std::string, APIRef> apis;
    for (const reflect::Ptr<models::APIDefinition>& api : *snap->APIs) {
      // Only the APIs this IdP maps are gathered, as filterTagAndOwnership looks up no others.
      if (idp->APIMappings.contains(api->APIDefinition.APIID)) {
        apis[api->APIDefinition.APIID] = api.Shared();
      }
    }
    // A null result is passed on as success, so the caller cannot tell a hidden IdP from an
    // unknown one.
    IdPRef result = filterTagAndOwnership(*idp, apis, tags, client_id);
    if (currentClientIdPGenerations(org_id) == g) {
      *out = std::move(result);
      return {};
    }
  }
  return errOrgDataCacheStale;
}

base::Error GetClientIdPAsJSON(const std::string& org_id, const std::string& client_idp_id,
                               const Tags& tags, const std::string& client_id, std::string* out) {
  out->clear();
  for (int attempt = 0; attempt < kCacheLoadAttempts; ++attempt) {
    const clientIdPGenerations g = currentClientIdPGenerations(org_id);
    IdPRef idp;
    if (base::Error err = GetClientIdP(org_id, client_idp_id, tags, client_id, &idp)) return err;
    // Unknown and hidden IdPs both leave the text empty, rather than a JSON null.
    if (!idp) return {};
    std::string text;
    if (base::Error err = encoding::json::Marshal(*idp, &text)) return err;
    if (currentClientIdPGenerations(org_id) == g) {
      *out = std::move(text);
      return {};
    }
  }
  return errOrgDataCacheStale;
}

}  // namespace norq::storage
