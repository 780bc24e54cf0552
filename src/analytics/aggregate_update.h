// The MongoDB update documents of an aggregate: the pieces from which
// AsChange and AsTimeUpdate (of the organisation, GraphQL and MCP
// aggregates) are built.
//
// Every dimension key that joins a field path is escaped with
// EscapeFieldPathKey first, so values from gateway records cannot reach
// another part of the document.
//
// Thread-safety: pure functions over the caller's values.
#pragma once

#include <string>
#include <vector>

#include "analytics/analytics_record_aggregate.h"
#include "analytics/counter.h"
#include "analytics/dimension.h"
#include "persistent/model/dbm.h"

namespace norq::analytics {

// Dimensions with every key escaped for a field path ("keyendpoints"
// values are the escaped key, ".", and the escaped inner key).
std::vector<Dimension> FieldPathDimensions(AnalyticsRecordAggregate& aggregate);

// Latency = TotalLatency / Hits and UpstreamLatency likewise, when the
// counter has hits.
void SetLatencyAverages(Counter& counter);

// Adds the counter's "$inc", "$set", "$max" and, when it holds a record
// without error, "$min" entries under the prefix of parent and thisUnit.
// newUpdate must hold "$inc", "$set" and "$max" documents.
persistent::model::DBM generateBSONFromProperty(const std::string& parent,
                                                const std::string& thisUnit, const Counter& incVal,
                                                persistent::model::DBM newUpdate);

// Fills the counter's error list from its error map, sorted by code, and
// sets it under the prefix in "$set".
void SetErrorList(const std::string& parent, const std::string& thisUnit, Counter& counter,
                  persistent::model::DBM& newUpdate);

// Sets the averages and error list of every counter of data in "$set"
// (under fieldName and the escaped key) and returns copies of the counters.
reflect::Slice<Counter> getRecords(const std::string& fieldName, CounterMap& data,
                                   persistent::model::DBM& newUpdate);

}  // namespace norq::analytics
