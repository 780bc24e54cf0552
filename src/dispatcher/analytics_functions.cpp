#include "dispatcher/analytics_functions.h"

#include "dispatcher/client_auth.h"
#include "storage/storage.h"

namespace norq::dispatcher {
namespace {

// The caller's bound organisation after authentication; false when the
// call is refused.
bool callerOrg(const std::string& client_id, std::string* org_id) {
  return ClientAuthChecker->CheckClientAuth(client_id) && !boundOrg(client_id, org_id);
}

}  // namespace

base::Error PurgeAnalyticsData(const std::string& client_id, const std::string& data) {
  std::string org;
  if (!callerOrg(client_id, &org)) return ErrorDenied;
  return storage::Db->StoreAnalytics(data, org);
}

base::Error PurgeAnalyticsDataAggregated(const std::string& client_id, const std::string& data) {
  std::string org;
  if (!callerOrg(client_id, &org)) return ErrorDenied;
  return storage::Db->StoreAggregatedAnalytics(data, org);
}

base::Error PurgeAnalyticsDataMCPAggregated(const std::string& client_id, const std::string& data) {
  std::string org;
  if (!callerOrg(client_id, &org)) return ErrorDenied;
  return storage::Db->StoreMCPAggregatedAnalytics(data, org);
}

base::Error PurgeAnalyticsDataMCP(const std::string& client_id, const std::string& data) {
  std::string org;
  if (!callerOrg(client_id, &org)) return ErrorDenied;
  return storage::Db->StoreMCPAnalytics(data, org);
}

}  // namespace norq::dispatcher
