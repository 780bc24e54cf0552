// DBLoader: the DataLoader over one master store chosen by the analytics
// section's "type". Identical concurrent list loads and hybrid checks for
// one organisation run once and share their result; organisation records
// are kept in ClientsCache for 180 seconds.
//
// Thread-safety: as DataLoader. The store is published by Connect in one
// atomic step: a reader sees no store ("db is not connected") or the whole
// connected store with its writers.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "base/single_flight.h"
#include "storage/data_loader.h"

namespace norq::storage {

inline constexpr std::string_view kDBNotConnected = "db is not connected";
inline constexpr std::string_view kInvalidAnalytic = "invalid analytic struct";
inline constexpr std::string_view kHybridStatusError =
    "error getting hybrid status for organisation";
inline constexpr std::string_view kNotHybrid = "organisation is not hybrid enabled";
inline constexpr std::string_view kHandOffList = "vorl-system-analytics";
inline constexpr std::string_view kAnalyticsNotStored = "analytics could not be stored";
inline constexpr std::string_view kAnalyticsNotHandedOff =
    "analytics could not be handed off to Redis";

// The store of type: "dummy", "postgres" (the SQL store) or MongoDB for
// anything else.
base::Error NewStore(const std::string& type, std::shared_ptr<store::Store>* out);

class DBLoader : public DataLoader {
 public:
  DBLoader() = default;
  // A loader over an already connected store (tests, tools).
  explicit DBLoader(std::shared_ptr<store::Store> db);
  DBLoader(const DBLoader&) = delete;
  DBLoader& operator=(const DBLoader&) = delete;

  void Connect() override;
  std::string DBType() const override;
  base::Error ForwardAnalyticsToUlvo(const store::AnalyticsBatch& records) override;
  base::Error GetOrgForAPI(const std::string& api_id, std::string* org_id) override;
  base::Error GetSystemStats(const base::Context& ctx, const models::SystemStatsEntity& entity,
                             std::shared_ptr<models::SystemStats>* out) override;
  base::Error IsOrgHybridEnabled(const std::string& org_id, bool* enabled) override;
  base::Error LoadAPIDefinitions(const std::string& org_id, const reflect::Slice<std::string>& tags,
                                 std::shared_ptr<const store::APIDefinitionList>* out) override;
  base::Error LoadClientIdP(const std::string& org_id, const std::string& client_idp_id,
                            std::shared_ptr<models::ClientIdP>* out) override;
  base::Error LoadClientIdPs(const std::string& org_id,
                             std::shared_ptr<const store::ClientIdPList>* out) override;
  base::Error LoadPolicies(const std::string& org_id,
                           std::shared_ptr<const store::PolicyList>* out) override;
  base::Error Ping(const base::Context& ctx) override;
  base::Error StoreAggregatedAnalytics(std::string_view json,
                                       const std::string& caller_org) override;
  base::Error StoreAnalytics(std::string_view json, const std::string& caller_org) override;
  base::Error StoreMCPAggregatedAnalytics(std::string_view json,
                                          const std::string& caller_org) override;
  base::Error StoreMCPAnalytics(std::string_view json, const std::string& caller_org) override;
  base::Error UpsertSystemStats(const base::Context& ctx, models::SystemStats* stats) override;

  // The connected store; null before Connect has finished.
  std::shared_ptr<store::Store> GetDb() const { return Db.load(); }

 private:
  // Steps 2-7 of the raw intake once the batch passed its checks; an error
  // only when neither the raw nor the aggregate write stored anything.
  base::Error writeAnalytics(store::Store& db, const store::AnalyticsBatch& records);
  // The connected store, or null with the refusal logged under what.
  std::shared_ptr<store::Store> storeFor(const char* what) const;

  std::atomic<std::shared_ptr<store::Store>> Db;
  base::SingleFlight<bool> orgGroup;
  base::SingleFlight<store::APIDefinitionList> apisGroup;
  base::SingleFlight<store::PolicyList> policiesGroup;
  base::SingleFlight<store::ClientIdPList> idpsGroup;
};

}  // namespace norq::storage
