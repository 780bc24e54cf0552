/*
 * Stores analytics batches, despite the Purge in the function names. Each function resolves the
 * caller's organisation from client_id, then hands the untouched text and that organisation to its
 * own storage call.
 */
#include "dispatcher/analytics_functions.h"

#include "dispatcher/client_auth.h"
#include "storage/storage.h"

namespace norq::dispatcher {
base::Error PurgeAnalyticsData(const std::string& client_id, const std::string& data) {
  std::optional<std::string> org = authorisedOrg(client_id);
  // Refused before storage is reached, so an unbound caller gets ErrorDenied even for a malformed
  // batch; errors about the data itself can come only from the storage call.
  if (!org) return ErrorDenied;
  return storage::Db->StoreAnalytics(data, *org);
}

base::Error PurgeAnalyticsDataAggregated(const std::string& client_id, const std::string& data) {
  std::optional<std::string> org = authorisedOrg(client_id);
  if (!org) return ErrorDenied;
  return storage::Db->StoreAggregatedAnalytics(data, *org);
}

base::Error PurgeAnalyticsDataMCPAggregated(const std::string& client_id, const std::string& data) {
  std::optional<std::string> org = authorisedOrg(client_id);
  if (!org) return ErrorDenied;
  return storage::Db->StoreMCPAggregatedAnalytics(data, *org);
}

base::Error PurgeAnalyticsDataMCP(const std::string& client_id, const std::string& data) {
  std::optional<std::string> org = authorisedOrg(client_id);
  if (!org) return ErrorDenied;
  return storage::Db->StoreMCPAnalytics(data, *org);
}

}  // namespace norq::dispatcher
