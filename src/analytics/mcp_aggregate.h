// MCPRecordAggregate: the per-API aggregate of MCP (JSON-RPC) records,
// built on the organisation aggregate's merge with dimensions of its own
// (methods, primitive types and primitive names). It is stored as a
// document (the embedded aggregate's keys inlined) and as
// MCPSQLAnalyticsRecordAggregate rows, and sent on by the RPC analytics
// client as JSON.
//
// AggregateMCPData keys its result by AggregateKey (graph_aggregate.h).
//
// Thread-safety: plain values; the calls may run on several threads at
// once, sharing only the bucket tracking of aggregate_timestamp.h.
#pragma once

#include <string>
#include <vector>

#include "analytics/analytics_record_aggregate.h"
#include "analytics/graph_aggregate.h"
#include "analytics/graph_record.h"

namespace norq::analytics {

// The shared and the per-organisation MCP aggregate collections.
inline constexpr const char kMCPAggregateMixedCollection[] = "vorl_mcp_analytics_aggregate";
inline constexpr const char kMCPAggregateCollectionPrefix[] = "z_vorl_mcp_analyticz_aggregate_";

struct MCPRecordAggregate {
  analytics::AnalyticsRecordAggregate AnalyticsRecordAggregate;
  std::string OwnerAPIID;
  CounterMap Methods;
  CounterMap Primitives;
  CounterMap Names;

  // "vorl_mcp_analytics_aggregate" when Mixed, else the per-organisation
  // collection.
  std::string TableName() const;
  persistent::model::ObjectID GetObjectID() const { return AnalyticsRecordAggregate.id; }
  void SetObjectID(persistent::model::ObjectID oid) {
    AnalyticsRecordAggregate.id = std::move(oid);
  }

  // The base dimensions, then "methods", "primitives" and "names".
  std::vector<Dimension> Dimensions();
  // The base document plus "lists.methods", "lists.primitives" and
  // "lists.names".
  persistent::model::DBM AsTimeUpdate();
  persistent::model::DBM AsChange() { return AnalyticsRecordAggregate.AsChange(); }
  void DiscardAggregations(const std::vector<std::string>& fields) {
    AnalyticsRecordAggregate.DiscardAggregations(fields);
  }
  // Adds the record counter to the MCP maps.
  void incrementMCPDimensions(const Counter& counter, const MCPRecord& record);
};
NORQ_RECORD(MCPRecordAggregate, "analytics",
            (AnalyticsRecordAggregate, R"(bson:",inline")", Embedded),
            (OwnerAPIID, R"(bson:"owner_apiid")"), (Methods, R"(bson:"methods")"),
            (Primitives, R"(bson:"primitives")"), (Names, R"(bson:"names")"));
NORQ_RECORD_EXTERN(MCPRecordAggregate)

MCPRecordAggregate NewMCPRecordAggregate();
MCPRecordAggregate initMCPAggregateForRecord(const AnalyticsRecord& record,
                                             const std::string& dbIdentifier,
                                             int64_t aggregationTime);

// MCP records aggregated per organisation and API.
reflect::Map<std::string, MCPRecordAggregate> AggregateMCPData(
    const std::vector<AnalyticsRecord>& data, const std::string& dbIdentifier,
    int64_t aggregationTime);
// The same over records held elsewhere (none of them null), so a writer
// need not copy a batch to roll it up.
reflect::Map<std::string, MCPRecordAggregate> AggregateMCPData(
    const std::vector<const AnalyticsRecord*>& data, const std::string& dbIdentifier,
    int64_t aggregationTime);

}  // namespace norq::analytics
