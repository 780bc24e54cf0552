// The parsers of the analytics that gateways push: raw batches (current
// records with "org_id", legacy ones with "OrgID") and the aggregates that
// gateways built themselves, and the checks every record passes before it
// is written: the caller's organisation and a sane time stamp.
//
// Thread-safety: reentrant.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "analytics/analytics_record.h"
#include "analytics/analytics_record_aggregate.h"
#include "analytics/mcp_aggregate.h"
#include "base/error.h"
#include "base/time.h"
#include "storage/store/store.h"

namespace norq::storage {

// The records of a JSON array and the org id named last; "invalid analytic
// struct" when nothing decoded or no org id was found.
base::Error getAnalyticsAndOrgID(std::string_view json, store::AnalyticsBatch* records,
                                 std::string* org_id);

base::Error ParseAggregatedAnalyticsData(
    std::string_view json, std::map<std::string, analytics::AnalyticsRecordAggregate>* out);
base::Error ParseMCPAggregatedAnalyticsData(
    std::string_view json, std::map<std::string, analytics::MCPRecordAggregate>* out);

// Time stamps name day tables and buckets: only years 2000 to 9999 and at
// most one day ahead of now are accepted.
bool saneAnalyticsTime(const base::Time& t, const base::Time& now);

// Keeps the records of caller_org whose time stamp is sane, warning once
// per kind of record dropped.
void keepCallersRecords(store::AnalyticsBatch* records, const std::string& caller_org);

}  // namespace norq::storage
