// Store: the master database as the data layer sees it (API definitions,
// policies, client identity providers, organisations, daily system
// statistics, and the analytics that gateways push), with ErrNotFound. The
// stores feed analytics to their writers as write_to_ulvos.h says.
//
// Results come back through the out-pointers beside the error. The loader
// (storage/db_loader.h) is the only caller; it connects a store, lets it
// create its writers once, and only then shares it.
//
// Thread-safety: after Connect and InitUlvos have returned (on one task),
// every operation of an implementation may run from any number of tasks at
// once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/duration.h"
#include "base/error.h"
#include "config/kesp_config.h"
#include "models/api_definition.h"
#include "models/client_idp.h"
#include "models/org_data.h"
#include "models/system_stats.h"
#include "reflect/dynamic.h"
#include "reflect/ptr.h"
#include "reflect/slice.h"

namespace norq::analytics {
struct AnalyticsRecordAggregate;
struct MCPRecordAggregate;
}  // namespace norq::analytics

namespace norq::storage::store {

// A batch of analytics: Go's []interface{}, filled by the loader with
// analytics::AnalyticsRecord values.
using AnalyticsBatch = std::vector<reflect::Dynamic>;
using APIDefinitionList = reflect::Slice<reflect::Ptr<models::APIDefinition>>;
using ClientIdPList = reflect::Slice<reflect::Ptr<models::ClientIdP>>;
// Policies as the store decodes them: each element a stored document.
using PolicyList = reflect::Slice<reflect::Dynamic>;

// How far ahead of the clock an analytics time stamp may lie (gateways'
// clocks drift; nothing legitimate comes from later). Such time stamps
// name day tables and buckets, so the intake refuses later ones.
inline constexpr base::Duration kAnalyticsTimeLead = base::kHour * 24;

// "not found": a single record that was asked for does not exist. Callers
// compare with base::Is (identity).
extern const base::Error ErrNotFound;

class Store {
 public:
  virtual ~Store() = default;

  virtual base::Error Connect() = 0;
  // *out stays null beside an error.
  virtual base::Error GetOrg(const std::string& org_id, std::shared_ptr<models::OrgData>* out) = 0;
  virtual base::Error GetOrgForAPI(const std::string& api_id, std::string* org_id) = 0;
  // The newest record of entity by entry_date; ErrNotFound when none.
  virtual base::Error GetSystemStats(const base::Context& ctx,
                                     const models::SystemStatsEntity& entity,
                                     std::shared_ptr<models::SystemStats>* out) = 0;
  virtual config::DBType GetType() const = 0;
  virtual void InitUlvos() = 0;
  virtual base::Error LoadAPIDefinitions(const std::string& org_id,
                                         const reflect::Slice<std::string>& tags,
                                         APIDefinitionList* out) = 0;
  // No such IdP: *out null and no error.
  virtual base::Error LoadClientIdP(const std::string& org_id, const std::string& client_idp_id,
                                    std::shared_ptr<models::ClientIdP>* out) = 0;
  virtual base::Error LoadClientIdPs(const std::string& org_id, ClientIdPList* out) = 0;
  virtual base::Error LoadPolicies(const std::string& org_id, PolicyList* out) = 0;
  // Bounded by ctx: a ping that misses it fails and gives its connection up.
  virtual base::Error Ping(const base::Context& ctx) = 0;
  virtual base::Error StoreAggregateAnalytics(const AnalyticsBatch& records) = 0;
  // The ready-made aggregate writes: an error means nothing of the
  // aggregate was stored, unless it is analytics::ulvos::ErrWrittenInPart
  // (analytics/ulvos/written_in_part.h), for an aggregate stored in part.
  virtual base::Error StoreAlreadyAggregatedAnalytics(
      const std::string& org_id, const analytics::AnalyticsRecordAggregate& aggregate) = 0;
  virtual base::Error StoreAnalytics(const AnalyticsBatch& records) = 0;
  virtual base::Error StoreMCPAlreadyAggregatedAnalytics(
      const std::string& api_id, const analytics::MCPRecordAggregate& aggregate) = 0;
  virtual base::Error StoreMCPAnalytics(const AnalyticsBatch& records) = 0;
  virtual base::Error StoreSelectiveAnalytics(const AnalyticsBatch& records) = 0;
  // Stamps LastUpdated; a record without an identifier is inserted and
  // keeps the new identifier, any other is updated by it.
  virtual base::Error UpsertSystemStats(const base::Context& ctx, models::SystemStats* stats) = 0;
};

}  // namespace norq::storage::store
