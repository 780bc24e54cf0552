// DataLoader: the master-store facade that the RPC functions, login, the
// node registry, the readiness checks, the organisation caches and the
// notification listener use (the process-wide Db of storage.h).
//
// List results are shared: every caller of one coalesced load receives
// the same list object, which all must treat as read-only.
//
// The analytics intake takes the organisation the calling gateway is bound
// to: records of any other organisation are dropped with a warning, so a
// gateway can never write another organisation's analytics.
//
// Thread-safety: after Connect has returned every operation may run from
// any task at once; the statistics operations may run before that too.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "node/node_store.h"
#include "storage/store/store.h"

namespace norq::storage {

class DataLoader : public node::SystemStatsStore {
 public:
  // Chooses, connects (retrying without limit) and initialises the store.
  virtual void Connect() = 0;
  virtual std::string DBType() const = 0;
  // Appends each record to the Redis hand-off list; an error when records
  // were to go and none could be appended.
  virtual base::Error ForwardAnalyticsToUlvo(const store::AnalyticsBatch& records) = 0;
  virtual base::Error GetOrgForAPI(const std::string& api_id, std::string* org_id) = 0;
  virtual base::Error IsOrgHybridEnabled(const std::string& org_id, bool* enabled) = 0;
  virtual base::Error LoadAPIDefinitions(const std::string& org_id,
                                         const reflect::Slice<std::string>& tags,
                                         std::shared_ptr<const store::APIDefinitionList>* out) = 0;
  virtual base::Error LoadClientIdP(const std::string& org_id, const std::string& client_idp_id,
                                    std::shared_ptr<models::ClientIdP>* out) = 0;
  virtual base::Error LoadClientIdPs(const std::string& org_id,
                                     std::shared_ptr<const store::ClientIdPList>* out) = 0;
  virtual base::Error LoadPolicies(const std::string& org_id,
                                   std::shared_ptr<const store::PolicyList>* out) = 0;
  // The store's ping, bounded by ctx.
  virtual base::Error Ping(const base::Context& ctx) = 0;
  // caller_org: the organisation the calling gateway is bound to. The
  // analytics operations answer an error when a batch could be neither
  // stored nor handed off at all, so that the gateway keeps it and tries
  // again; a batch stored in part is answered as stored.
  virtual base::Error StoreAggregatedAnalytics(std::string_view json,
                                               const std::string& caller_org) = 0;
  virtual base::Error StoreAnalytics(std::string_view json, const std::string& caller_org) = 0;
  virtual base::Error StoreMCPAggregatedAnalytics(std::string_view json,
                                                  const std::string& caller_org) = 0;
  virtual base::Error StoreMCPAnalytics(std::string_view json, const std::string& caller_org) = 0;
};

}  // namespace norq::storage
