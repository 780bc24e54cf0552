// The point both InfluxDB exporters write per record: measurement
// "analytics", tags and fields chosen by name from the record's values,
// and the time of writing, as one line of InfluxDB's line protocol with
// microsecond precision. Tag values are the values' JSON text without
// their surrounding quotes ("null" for a name the record does not have);
// a tag whose value is empty is left out, as the line protocol has no
// empty tags. Fields keep their kind: text quoted, integers with "i", the
// time stamp as RFC 3339 text; names the record does not have are left
// out, and a point left with no field at all is refused.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace norq::analytics {
struct AnalyticsRecord;
}

namespace norq::analytics::ulvos::exporters {

// withLatency: the InfluxDB 2 table, which adds total_latency and
// upstream_latency.
base::Error influxLine(const AnalyticsRecord& r, const std::vector<std::string>& tags,
                       const std::vector<std::string>& fields, bool withLatency,
                       const base::Time& now, std::string* out);

}  // namespace norq::analytics::ulvos::exporters
