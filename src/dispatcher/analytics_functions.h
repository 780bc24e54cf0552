// The analytics functions of the RPC table: a gateway's JSON batch goes to
// the data layer's intake with the organisation the caller is bound to, so
// a gateway can write only its own organisation's analytics.
//
// Thread-safety: every function may run from any request task at once.
#pragma once

#include <string>

#include "base/error.h"

namespace norq::dispatcher {

base::Error PurgeAnalyticsData(const std::string& client_id, const std::string& data);
base::Error PurgeAnalyticsDataAggregated(const std::string& client_id, const std::string& data);
base::Error PurgeAnalyticsDataMCPAggregated(const std::string& client_id, const std::string& data);
base::Error PurgeAnalyticsDataMCP(const std::string& client_id, const std::string& data);

}  // namespace norq::dispatcher
