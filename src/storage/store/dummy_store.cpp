/*
 * Keeps master-store data in memory, in maps and lists guarded by one mutex. The loads look an
 * organisation up by its ID; whether an unknown one is an error differs from call to call. Each
 * raw analytics batch overwrites the one kept before it, while ready-made aggregates pile up under
 * the ID they came with. Connect empties the maps, so records have to be seeded after it.
 */
#include "storage/store/dummy_store.h"

#include "storage/store/log.h"

namespace norq::storage::store {

base::Error DummyStore::Connect() {
  package_log.Info("Connecting to dummy store...");
  std::lock_guard lock(mu_);
  // The maps are cleared here, while the four raw batch members keep their contents.
  Organizations.clear();
  StoredAlreadyAggregateAnalytics.clear();
  StoredMCPAggregateAnalytics.clear();
  Policies.clear();
  APIDefinitions.clear();
  ClientIdPs.clear();
  return {};
}

config::DBType DummyStore::GetType() const { return config::DBType("dummy"); }

// The tags are ignored: the organisation's full list comes back whatever was asked for.
base::Error DummyStore::LoadAPIDefinitions(const std::string& org_id,
                                           const reflect::Slice<std::string>&,
                                           APIDefinitionList* out) {
  std::lock_guard lock(mu_);
  auto it = APIDefinitions.find(org_id);
  if (it == APIDefinitions.end()) {
    *out = APIDefinitionList();
    return base::New("apis not found");
  }
  *out = it->second;
  return {};
}

base::Error DummyStore::LoadPolicies(const std::string& org_id, PolicyList* out) {
  std::lock_guard lock(mu_);
  auto it = Policies.find(org_id);
  if (it == Policies.end()) {
    *out = PolicyList();
    return base::New("policies for the org not found");
  }
  *out = it->second;
  return {};
}

// Unlike LoadPolicies, an unknown organisation is a success here and yields an empty list.
base::Error DummyStore::LoadClientIdPs(const std::string& org_id, ClientIdPList* out) {
  std::lock_guard lock(mu_);
  auto it = ClientIdPs.find(org_id);
  *out = it == ClientIdPs.end() ? ClientIdPList::Empty() : it->second;
  return {};
}

// Scans in list order, skips null entries and stops at the first match, so of two records with the
// same ID the earlier one wins. The caller shares the stored record instead of getting a copy.
base::Error DummyStore::LoadClientIdP(const std::string& org_id, const std::string& client_idp_id,
                                      std::shared_ptr<models::ClientIdP>* out) {
  std::lock_guard lock(mu_);
  out->reset();
  auto it = ClientIdPs.find(org_id);
  if (it == ClientIdPs.end()) return {};
  for (const reflect::Ptr<models::ClientIdP>& idp : it->second) {
    if (idp && idp->ClientIdPID == client_idp_id) {
      *out = idp.Shared();
      return {};
    }
  }
  return {};
}

base::Error DummyStore::GetOrg(const std::string& org_id, std::shared_ptr<models::OrgData>* out) {
  std::lock_guard lock(mu_);
  auto it = Organizations.find(org_id);
  if (it == Organizations.end()) {
    out->reset();
    return base::New("org details not found");
  }
  *out = std::make_shared<models::OrgData>(it->second);
  return {};
}

base::Error DummyStore::GetOrgForAPI(const std::string&, std::string* org_id) {
  // The in-memory store keeps no index from API to organisation.
  org_id->clear();
  return base::New("org for api not available in dummy store");
}

base::Error DummyStore::StoreAnalytics(const AnalyticsBatch& records) {
  std::lock_guard lock(mu_);
  // Assignment replaces the batch: storing two records and then one leaves one.
  StoredAnalytics = records;
  return {};
}

base::Error DummyStore::StoreMCPAnalytics(const AnalyticsBatch& records) {
  std::lock_guard lock(mu_);
  StoredMCPAnalytics = records;
  return {};
}

base::Error DummyStore::StoreSelectiveAnalytics(const AnalyticsBatch& records) {
  std::lock_guard lock(mu_);
  StoredSelectiveAnalytics = records;
  return {};
}

base::Error DummyStore::StoreAggregateAnalytics(const AnalyticsBatch& records) {
  std::lock_guard lock(mu_);
  StoredAggregateAnalytics = records;
  return {};
}

base::Error DummyStore::StoreAlreadyAggregatedAnalytics(
    const std::string& org_id, const analytics::AnalyticsRecordAggregate& aggregate) {
  std::lock_guard lock(mu_);
  // The first aggregate for an ID creates its list and later ones are appended, so two calls leave
  // two entries.
  StoredAlreadyAggregateAnalytics[org_id].push_back(aggregate);
  return {};
}

base::Error DummyStore::StoreMCPAlreadyAggregatedAnalytics(
    const std::string& api_id, const analytics::MCPRecordAggregate& aggregate) {
  std::lock_guard lock(mu_);
  StoredMCPAggregateAnalytics[api_id].push_back(aggregate);
  return {};
}

// Nothing is kept, which is why GetSystemStats answers null without an error.
base::Error DummyStore::UpsertSystemStats(const base::Context&, models::SystemStats*) { return {}; }

base::Error DummyStore::GetSystemStats(const base::Context&, const models::SystemStatsEntity&,
                                       std::shared_ptr<models::SystemStats>* out) {
  out->reset();
  return {};
}

}  // namespace norq::storage::store
