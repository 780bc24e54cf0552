// DummyStore: the in-memory master store (analytics type "dummy"). It
// answers from its own maps, which nothing in the service fills, and keeps
// the analytics handed to it; nothing reaches a database.
//
// Thread-safety: every operation holds the store's one lock while it reads
// or writes the maps and lists; the public members may be touched directly
// only before the store is shared (tests seed them so) or under Lock().
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/analytics_record_aggregate.h"
#include "analytics/mcp_aggregate.h"
#include "storage/store/store.h"

namespace norq::storage::store {

class DummyStore : public Store {
 public:
  DummyStore() = default;
  DummyStore(const DummyStore&) = delete;
  DummyStore& operator=(const DummyStore&) = delete;

  base::Error Connect() override;
  base::Error GetOrg(const std::string& org_id, std::shared_ptr<models::OrgData>* out) override;
  base::Error GetOrgForAPI(const std::string& api_id, std::string* org_id) override;
  base::Error GetSystemStats(const base::Context& ctx, const models::SystemStatsEntity& entity,
                             std::shared_ptr<models::SystemStats>* out) override;
  config::DBType GetType() const override;
  void InitUlvos() override {}
  base::Error LoadAPIDefinitions(const std::string& org_id, const reflect::Slice<std::string>& tags,
                                 APIDefinitionList* out) override;
  base::Error LoadClientIdP(const std::string& org_id, const std::string& client_idp_id,
                            std::shared_ptr<models::ClientIdP>* out) override;
  base::Error LoadClientIdPs(const std::string& org_id, ClientIdPList* out) override;
  base::Error LoadPolicies(const std::string& org_id, PolicyList* out) override;
  base::Error Ping(const base::Context&) override { return {}; }
  base::Error StoreAggregateAnalytics(const AnalyticsBatch& records) override;
  base::Error StoreAlreadyAggregatedAnalytics(
      const std::string& org_id, const analytics::AnalyticsRecordAggregate& aggregate) override;
  base::Error StoreAnalytics(const AnalyticsBatch& records) override;
  base::Error StoreMCPAlreadyAggregatedAnalytics(
      const std::string& api_id, const analytics::MCPRecordAggregate& aggregate) override;
  base::Error StoreMCPAnalytics(const AnalyticsBatch& records) override;
  base::Error StoreSelectiveAnalytics(const AnalyticsBatch& records) override;
  base::Error UpsertSystemStats(const base::Context& ctx, models::SystemStats* stats) override;

  std::unique_lock<std::mutex> Lock() { return std::unique_lock(mu_); }

  std::map<std::string, models::OrgData> Organizations;
  AnalyticsBatch StoredAnalytics;
  AnalyticsBatch StoredMCPAnalytics;
  AnalyticsBatch StoredSelectiveAnalytics;
  AnalyticsBatch StoredAggregateAnalytics;
  std::map<std::string, std::vector<analytics::AnalyticsRecordAggregate>>
      StoredAlreadyAggregateAnalytics;
  std::map<std::string, std::vector<analytics::MCPRecordAggregate>> StoredMCPAggregateAnalytics;
  std::map<std::string, PolicyList> Policies;
  std::map<std::string, APIDefinitionList> APIDefinitions;
  std::map<std::string, ClientIdPList> ClientIdPs;

 private:
  std::mutex mu_;
};

}  // namespace norq::storage::store
