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

}  // namespace

base::Error DoReload(const std::string& org_id) {
  package_log.Warn("Restart signal (redis) received, Checking");
  const std::string notice = ReloadNotice();
  InvalidateOrgAPIJSONCache(org_id);
  const uint64_t r = currentAPIJSONCacheGeneration(org_id);

  std::shared_ptr<const store::APIDefinitionList> apis;
  if (base::Error err = Db->LoadAPIDefinitions(org_id, Tags(), &apis)) {
    package_log.Error("Error loading API definitions: " + err.Message());
    return err;
  }
  std::shared_ptr<const store::PolicyList> policies;
  if (base::Error err = Db->LoadPolicies(org_id, &policies)) {
    package_log.Error("Error loading policies: " + err.Message());
    return err;
  }
  clientIdPsLoad idps;
  if (base::Error err = loadClientIdPs(org_id, &idps)) {
    // Without the table the organisation has no IdPs. Any other failure
    // fails the reload, which caches nothing and is retried: cached "no
    // IdPs" would make every gateway drop the ones it has.
    if (!isTableNotFoundErr(err)) {
      package_log.Warn("Could not load client IdPs: " + err.Message());
      return err;
    }
    package_log.Debug("vorl_client_idps not found, IdP feature not yet enabled");
    idps.IdPs = std::make_shared<const store::ClientIdPList>(store::ClientIdPList::Empty());
  }
  if (currentAPIJSONCacheGeneration(org_id) != r) {
    LogStale(org_id);
    return errOrgDataCacheStale;
  }
  std::shared_ptr<const orgAPISnapshot> snap;
  if (base::Error err = newOrgAPISnapshot(apis, r, &snap)) {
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
  pols->Policies = std::move(policies);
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
  // Labelled with the generations the providers were read under: a load
  // that began before this reload's invalidation, or an identity-provider
  // change since, makes readers load them again.
  cache.Set(idpsKey(org_id), std::any(newClientIdPEntry(idps.IdPs, *snap, idps.Generations)));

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
