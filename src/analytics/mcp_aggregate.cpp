/*
 * Rolls MCP records up into one aggregate per organisation and API. Each record first goes through
 * the base aggregate's merge, and the counter that returns is then merged into the method,
 * primitive and name maps. The finished aggregate can be listed as dimensions or written as an
 * update document, in both cases by extending what the base aggregate produces.
 */
#include "analytics/mcp_aggregate.h"

#include "analytics/aggregate_update.h"
#include "analytics/dimension_merge.h"

namespace norq::analytics {

NORQ_RECORD_INSTANCE(MCPRecordAggregate)

MCPRecordAggregate NewMCPRecordAggregate() {
  MCPRecordAggregate m;
  m.AnalyticsRecordAggregate = AnalyticsRecordAggregate().New();
  for (CounterMap* map : {&m.Methods, &m.Primitives, &m.Names}) map->MakeEmpty();
  return m;
}

MCPRecordAggregate initMCPAggregateForRecord(const AnalyticsRecord& record,
                                             const std::string& dbIdentifier,
                                             int64_t aggregationTime) {
  // This call prepares the three MCP maps; its base aggregate is then replaced whole by one made
  // for the record. Nothing is counted yet.
  MCPRecordAggregate m = NewMCPRecordAggregate();
  m.AnalyticsRecordAggregate = NewAggregateForRecord(record, dbIdentifier, aggregationTime);
  m.OwnerAPIID = record.APIID;
  return m;
}

std::string MCPRecordAggregate::TableName() const {
  return AnalyticsRecordAggregate.Mixed
             ? kMCPAggregateMixedCollection
             : kMCPAggregateCollectionPrefix + AnalyticsRecordAggregate.OrgID;
}

// An empty value is skipped, so it makes no empty key.
void MCPRecordAggregate::incrementMCPDimensions(const Counter& counter, const MCPRecord& record) {
  if (!record.JSONRPCMethod.empty()) {
    MergeInto(Methods, record.JSONRPCMethod, counter, record.JSONRPCMethod);
  }
  if (!record.PrimitiveType.empty()) {
    MergeInto(Primitives, record.PrimitiveType, counter, record.PrimitiveType);
  }
  if (!record.PrimitiveName.empty()) {
    // The type prefix keeps equal names of different types apart: "tool" and "search" give the key
    // "tool_search", while the readable name stays "search". Without a type the key is just
    // "search".
    std::string key = record.PrimitiveType.empty()
                          ? record.PrimitiveName
                          : record.PrimitiveType + "_" + record.PrimitiveName;
    MergeInto(Names, key, counter, record.PrimitiveName);
  }
}

std::vector<Dimension> MCPRecordAggregate::Dimensions() {
  std::vector<Dimension> out = AnalyticsRecordAggregate.Dimensions();
  AppendDimensions(&out, "methods", Methods);
  AppendDimensions(&out, "primitives", Primitives);
  AppendDimensions(&out, "names", Names);
  return out;
}

persistent::model::DBM MCPRecordAggregate::AsTimeUpdate() {
  persistent::model::DBM update = AnalyticsRecordAggregate.AsTimeUpdate();
  // Relies on the base update holding a "$set" document; the pointer is used unchecked.
  auto& set = *update["$set"].MutableAs<persistent::model::DBM>();
  // getRecords also receives the whole update, because the counters of each key go in as paths of
  // their own, such as "methods.tools/call.requesttime". Its return value is only the list.
  set["lists.methods"] = reflect::Dynamic::Of(getRecords("methods", Methods, update));
  set["lists.primitives"] = reflect::Dynamic::Of(getRecords("primitives", Primitives, update));
  set["lists.names"] = reflect::Dynamic::Of(getRecords("names", Names, update));
  return update;
}

reflect::Map<std::string, MCPRecordAggregate> AggregateMCPData(
    const std::vector<const AnalyticsRecord*>& data, const std::string& dbIdentifier,
    int64_t aggregationTime) {
  auto out = reflect::Map<std::string, MCPRecordAggregate>::Empty();
  static const std::vector<std::string> kNoPrefixes;
  for (const AnalyticsRecord* each : data) {
    const AnalyticsRecord& record = *each;
    // Skipped before a key is made, so a batch without MCP records gives an empty map.
    if (!record.IsMCPRecord()) continue;
    MCPRecord view = record.ToMCPRecord();
    std::string key = AggregateKey(record.OrgID, record.APIID);
    auto it = out.find(key);
    // Only the first record of a key creates the aggregate; later ones add to it. Creation does
    // not count the record, so the first one passes through the merge below like the rest.
    if (it == out.end()) {
      it = out.Items()
               .emplace(key, initMCPAggregateForRecord(record, dbIdentifier, aggregationTime))
               .first;
    }
    // The base merge must come first, since its counter for this single record is what the MCP
    // maps take in. Two records of one API thus give Total.Hits of 2 but one hit for each of their
    // differing methods.
    Counter counter =
        incrementAggregate(it->second.AnalyticsRecordAggregate, record, false, kNoPrefixes);
    it->second.incrementMCPDimensions(counter, view);
  }
  return out;
}

reflect::Map<std::string, MCPRecordAggregate> AggregateMCPData(
    const std::vector<AnalyticsRecord>& data, const std::string& dbIdentifier,
    int64_t aggregationTime) {
  // Passes pointers on, so both overloads share one loop.
  return AggregateMCPData(RecordPointers(data), dbIdentifier, aggregationTime);
}

}  // namespace norq::analytics
