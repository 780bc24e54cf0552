// GraphRecordAggregate: the per-API aggregate of GraphQL records, built on
// the organisation aggregate's merge with dimensions of its own (types,
// type fields, operation types and root fields). Its rows are
// GraphSQLAnalyticsRecordAggregate.
//
// The result maps of AggregateGraphData and AggregateMCPData are keyed by
// AggregateKey(organisation, API id): records of two organisations that
// share an API id are kept apart instead of being merged into the first
// one's aggregate. APIIDOfAggregateKey gives the API id back.
//
// Thread-safety: plain values; the calls may run on several threads at
// once, sharing only the bucket tracking of aggregate_timestamp.h.
#pragma once

#include <string>
#include <vector>

#include "analytics/analytics_record_aggregate.h"
#include "analytics/graph_record.h"

namespace norq::analytics {

// The result-map key of an organisation's aggregate for one API.
std::string AggregateKey(const std::string& orgID, const std::string& apiID);
// The API id of a key made by AggregateKey for orgID.
std::string APIIDOfAggregateKey(const std::string& key, const std::string& orgID);

struct GraphRecordAggregate {
  analytics::AnalyticsRecordAggregate AnalyticsRecordAggregate;
  CounterMap Types;
  CounterMap Fields;
  CounterMap Operation;
  CounterMap RootFields;

  // The base dimensions (ending with the total), then "types", "fields",
  // "operation" and "rootfields".
  std::vector<Dimension> Dimensions();
  // Those of the embedded aggregate: base dimensions only.
  persistent::model::DBM AsChange() { return AnalyticsRecordAggregate.AsChange(); }
  persistent::model::DBM AsTimeUpdate() { return AnalyticsRecordAggregate.AsTimeUpdate(); }
  void DiscardAggregations(const std::vector<std::string>& fields) {
    AnalyticsRecordAggregate.DiscardAggregations(fields);
  }
};
NORQ_RECORD(GraphRecordAggregate, "analytics", (AnalyticsRecordAggregate, "", Embedded),
            (Types, ""), (Fields, ""), (Operation, ""), (RootFields, ""));
NORQ_RECORD_EXTERN(GraphRecordAggregate)

GraphRecordAggregate NewGraphRecordAggregate();

// GraphQL records aggregated per organisation and API.
reflect::Map<std::string, GraphRecordAggregate> AggregateGraphData(
    const std::vector<AnalyticsRecord>& data, const std::string& dbIdentifier,
    int64_t aggregationTime);
// The same over records held elsewhere (none of them null), so a writer
// need not copy a batch to roll it up.
reflect::Map<std::string, GraphRecordAggregate> AggregateGraphData(
    const std::vector<const AnalyticsRecord*>& data, const std::string& dbIdentifier,
    int64_t aggregationTime);

}  // namespace norq::analytics
