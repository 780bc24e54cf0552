// Counter: one aggregation counter (hits, successes, errors with a
// per-status error map, request-time and latency totals, minima, maxima
// and averages, connection and byte counts, identifiers, last time), and
// incrementOrSetUnit, the merge of one record's counter into it.
//
// JSON keys come from the tags; document keys are the field names in lower
// case; SQL columns are "counter_" and the JSON key where a row embeds it.
//
// Thread-safety: plain values; a counter belongs to the aggregate (and the
// call) that built it.
#pragma once

#include <cstdint>
#include <string>

#include "base/time.h"
#include "reflect/describe.h"

namespace norq::analytics {

// One error-map entry as the rendered documents list it.
struct ErrorData {
  std::string Code;
  int64_t Count = 0;
};
NORQ_RECORD(ErrorData, "analytics", (Code, ""), (Count, ""));
NORQ_RECORD_EXTERN(ErrorData)

struct Counter {
  NORQ_RECORD_SPECIAL_MEMBERS(Counter);

  int64_t Hits = 0;
  int64_t Success = 0;
  int64_t ErrorTotal = 0;
  double RequestTime = 0;
  double TotalRequestTime = 0;
  std::string Identifier;
  std::string HumanIdentifier;
  base::Time LastTime;
  int64_t OpenConnections = 0;
  int64_t ClosedConnections = 0;
  int64_t BytesIn = 0;
  int64_t BytesOut = 0;
  int64_t MaxUpstreamLatency = 0;
  int64_t MinUpstreamLatency = 0;
  int64_t TotalUpstreamLatency = 0;
  double UpstreamLatency = 0;
  int64_t MaxLatency = 0;
  int64_t MinLatency = 0;
  int64_t TotalLatency = 0;
  double Latency = 0;
  reflect::Map<std::string, int64_t> ErrorMap;
  reflect::Slice<ErrorData> ErrorList;
};
NORQ_RECORD(Counter, "analytics", (Hits, R"(json:"hits")"), (Success, R"(json:"success")"),
            (ErrorTotal, R"(json:"error")"), (RequestTime, R"(json:"request_time")"),
            (TotalRequestTime, R"(json:"total_request_time")"),
            (Identifier, R"(json:"identifier")"), (HumanIdentifier, R"(json:"human_identifier")"),
            (LastTime, R"(json:"last_time")"), (OpenConnections, R"(json:"open_connections")"),
            (ClosedConnections, R"(json:"closed_connections")"), (BytesIn, R"(json:"bytes_in")"),
            (BytesOut, R"(json:"bytes_out")"),
            (MaxUpstreamLatency, R"(json:"max_upstream_latency")"),
            (MinUpstreamLatency, R"(json:"min_upstream_latency")"),
            (TotalUpstreamLatency, R"(json:"total_upstream_latency")"),
            (UpstreamLatency, R"(json:"upstream_latency")"), (MaxLatency, R"(json:"max_latency")"),
            (MinLatency, R"(json:"min_latency")"), (TotalLatency, R"(json:"total_latency")"),
            (Latency, R"(json:"latency")"), (ErrorMap, R"(json:"error_map")"),
            (ErrorList, R"(json:"error_list")"));
NORQ_RECORD_EXTERN(Counter)

// A dimension's counters, each held by reference so that merges change it
// in place.
using CounterMap = reflect::Map<std::string, reflect::Ptr<Counter>>;

// Merges the record counter b into c and returns c; when c is nil, returns
// a new counter that copies b. Identifiers, LastTime, connection and byte
// counts, averages and the error list of an existing c stay as they are;
// its minima are lowered only by a b without errors.
reflect::Ptr<Counter> incrementOrSetUnit(const Counter& b, reflect::Ptr<Counter> c);
// The merge of incrementOrSetUnit into an existing counter.
void MergeCounter(const Counter& b, Counter& c);

}  // namespace norq::analytics
