#include <chrono>
#include <cstdio>

#include "internal/storage/temporal/storage_manager.h"
#include "storage/org_cache_entries.h"
#include "storage/package_log.h"
#include "storage/storage.h"

namespace norq::storage {

namespace {

constexpr int64_t kReloadSetLife = 3600;  // seconds
constexpr char kUngrouped[] = "ungrouped";

// Go's Time.String() of a wall clock with its monotonic reading: the local
// time, zone offset and name, then "m=+<seconds>". No reader parses it; it
// only has to differ from one reload to the next.
std::string ReloadNotice() {
  const double mono =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  char buf[48];
  std::snprintf(buf, sizeof buf, " m=+%.9f", mono);
  return base::Time::Now().Local().String() + buf;
}

void LogStale(const std::string& org_id) {
  package_log.Warn("Skipping stale reload cache write for org: " + org_id);
}

uint64_t BeganUnder(const apiDefinitionsLoad& load) { return load.Generation; }
uint64_t BeganUnder(const policiesLoad& load) { return load.Generation; }
uint64_t BeganUnder(const clientIdPsLoad& load) { return load.Generations.Org; }

// Loads until the list was read under generation r, and answers that
// load's outcome. The first call may join a flight that a request began
// before this reload's invalidation, which read what the control plane has
// just changed (or failed for reasons of its own); once that flight has
// ended the next call starts one of this reload's. A generation that moves
// past r makes the reload stale.
template <class Load>
base::Error LoadUnder(uint64_t r, const std::string& org_id,
                      base::Error (*load)(const std::string&, Load*), Load* out) {
  for (int attempt = 0; attempt < kCacheLoadAttempts; ++attempt) {
    base::Error err = load(org_id, out);
    if (BeganUnder(*out) == r) return err;
    if (currentAPIJSONCacheGeneration(org_id) != r) break;
  }
  return errOrgDataCacheStale;
}

// LoadUnder for a list the reload cannot do without: a failure is logged
// after failed_note, a stale load as such.
template <class Load>
base::Error LoadLogged(uint64_t r, const std::string& org_id,
                       base::Error (*load)(const std::string&, Load*), const char* failed_note,
                       Load* out) {
  base::Error err = LoadUnder(r, org_id, load, out);
  if (err == errOrgDataCacheStale) {
    LogStale(org_id);
  } else if (err) {
    package_log.Error(failed_note + err.Message());
  }
  return err;
}

}  // namespace

base::Error DoReload(const std::string& org_id) {
  package_log.Warn("Restart signal (redis) received, Checking");
  const std::string notice = ReloadNotice();
  InvalidateOrgAPIJSONCache(org_id);
  const uint64_t r = currentAPIJSONCacheGeneration(org_id);

  apiDefinitionsLoad apis;
  if (base::Error err =
          LoadLogged(r, org_id, loadAPIDefinitions, "Error loading API definitions: ", &apis)) {
    return err;
  }
  policiesLoad policies;
  if (base::Error err =
          LoadLogged(r, org_id, loadPolicies, "Error loading policies: ", &policies)) {
    return err;
  }
  clientIdPsLoad idps;
  bool cache_idps = true;
  if (base::Error err = LoadUnder(r, org_id, loadClientIdPs, &idps)) {
    if (err == errOrgDataCacheStale) {
      LogStale(org_id);
      return err;
    }
    if (isTableNotFoundErr(err)) {
      // Without the table the organisation has no IdPs.
      package_log.Debug("vorl_client_idps not found, IdP feature not yet enabled");
      idps.IdPs = std::make_shared<const store::ClientIdPList>(store::ClientIdPList::Empty());
    } else {
      // The definitions and policies still reach the gateways. Cached "no
      // IdPs" would make every gateway drop the ones it has, so the entry
      // stays out: the next "GetClientIdPs" loads again and answers the
      // error.
      package_log.Warn("Could not load client IdPs, continuing without them: " + err.Message());
      cache_idps = false;
    }
  }
  if (currentAPIJSONCacheGeneration(org_id) != r) {
    LogStale(org_id);
    return errOrgDataCacheStale;
  }
  std::shared_ptr<const orgAPISnapshot> snap;
  if (base::Error err = newOrgAPISnapshot(apis.APIs, r, &snap)) {
    package_log.Error("Error encoding API definitions: " + err.Message());
    return err;
  }
  if (currentAPIJSONCacheGeneration(org_id) != r) {
    LogStale(org_id);
    return errOrgDataCacheStale;
  }
  const std::vector<std::string> groups =
      BackedCacheManager->GetUniquetSetMembers("aaa-reload-groups-" + org_id);

  auto pols = std::make_shared<orgPoliciesCacheEntry>();
  pols->Policies = std::move(policies.Policies);
  pols->Generation = r;
  SharedText encoded;
  if (base::Error err = pols->jsonString(&encoded)) {
    package_log.Warn("Could not pre-encode policies JSON for org: " + org_id +
                     " error: " + err.Message());
  }
  std::shared_ptr<const orgPoliciesCacheEntry> shared_pols = pols;
  base::TTLCache<std::any>& cache = OrgDataCache();
  cache.Set(apisKey(org_id), std::any(snap));
  cache.Set(policiesKey(org_id), std::any(shared_pols));
  // Labelled with the generations the providers were read under: an
  // identity-provider change since makes readers load them again.
  if (cache_idps) {
    cache.Set(idpsKey(org_id), std::any(newClientIdPEntry(idps.IdPs, *snap, idps.Generations)));
  }

  if (currentAPIJSONCacheGeneration(org_id) != r) {
    cache.Delete(apisKey(org_id));
    cache.Delete(policiesKey(org_id));
    cache.Delete(idpsKey(org_id));
    package_log.Warn("Skipping stale reload event for org: " + org_id);
    return errOrgDataCacheStale;
  }
  const std::string set_prefix = "aaa-reload." + org_id + ".";
  BackedCacheManager->AddToUniqueSet(set_prefix + kUngrouped, notice, kReloadSetLife);
  // Group login indexes each group by its whole set name.
  for (const std::string& set : groups) {
    BackedCacheManager->AddToUniqueSet(set, notice, kReloadSetLife);
    package_log.Info("---- Reload added to group (" + set + ") backlog: " + notice);
  }
  return {};
}

}  // namespace norq::storage
