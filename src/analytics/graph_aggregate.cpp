/*
 * Aggregates GraphQL records by organisation and API. For each graph record, AggregateGraphData
 * finds or creates the aggregate under its key, has incrementAggregate update the embedded general
 * aggregate, and merges the counter which that call returns into the operation, type, field and
 * root-field maps. Dimensions then flattens both parts into one list, the general entries first.
 */
#include "analytics/graph_aggregate.h"

#include "analytics/aggregate_update.h"
#include "analytics/dimension_merge.h"

namespace norq::analytics {

NORQ_RECORD_INSTANCE(GraphRecordAggregate)

std::string AggregateKey(const std::string& orgID, const std::string& apiID) {
  return orgID + ":" + apiID;
}

// Undoes AggregateKey: organisation "o1" and key "o1:a7" give "a7". A key that doesn't begin with
// orgID, or has nothing after it, comes back whole.
std::string APIIDOfAggregateKey(const std::string& key, const std::string& orgID) {
  if (key.size() <= orgID.size() || key.compare(0, orgID.size(), orgID) != 0) return key;
  return key.substr(orgID.size() + 1);
}

GraphRecordAggregate NewGraphRecordAggregate() {
  GraphRecordAggregate g;
  g.AnalyticsRecordAggregate = AnalyticsRecordAggregate().New();
  for (CounterMap* m : {&g.Types, &g.Fields, &g.Operation, &g.RootFields}) m->MakeEmpty();
  return g;
}

std::vector<Dimension> GraphRecordAggregate::Dimensions() {
  std::vector<Dimension> out = AnalyticsRecordAggregate.Dimensions();
  AppendDimensions(&out, "types", Types);
  AppendDimensions(&out, "fields", Fields);
  AppendDimensions(&out, "operation", Operation);
  AppendDimensions(&out, "rootfields", RootFields);
  return out;
}

reflect::Map<std::string, GraphRecordAggregate> AggregateGraphData(
    const std::vector<const AnalyticsRecord*>& data, const std::string& dbIdentifier,
    int64_t aggregationTime) {
  auto out = reflect::Map<std::string, GraphRecordAggregate>::Empty();
  static const std::vector<std::string> kNoPrefixes;
  for (const AnalyticsRecord* each : data) {
    const AnalyticsRecord& record = *each;
    if (!record.IsGraphRecord()) continue;
    GraphRecord view = record.ToGraphRecord();
    std::string key = AggregateKey(record.OrgID, record.APIID);
    auto it = out.find(key);
    if (it == out.end()) {
      GraphRecordAggregate g = NewGraphRecordAggregate();
      // Replaces the embedded aggregate that NewGraphRecordAggregate made, so only its four
      // GraphQL maps are kept.
      g.AnalyticsRecordAggregate = NewAggregateForRecord(record, dbIdentifier, aggregationTime);
      it = out.Items().emplace(key, std::move(g)).first;
    }
    GraphRecordAggregate& g = it->second;
    // A local copy, so the correction below reaches the GraphQL maps but not the embedded
    // aggregate.
    Counter counter = incrementAggregate(g.AnalyticsRecordAggregate, record, false, kNoPrefixes);
    // A response that carried GraphQL errors is an error in the GraphQL
    // dimensions even when its status was a success.
    if (view.HasErrors && counter.ErrorTotal < 1) {
      counter.ErrorTotal++;
      counter.Success--;
    }
    MergeInto(g.Operation, view.OperationType, counter, view.OperationType);
    // A type is merged once per entry here, however many fields it lists; type "User" with field
    // "name" is counted under "User_name".
    for (const auto& [type, fields] : view.Types) {
      MergeInto(g.Types, type, counter, type);
      for (const std::string& field : fields) {
        std::string fkey = type + "_" + field;
        MergeInto(g.Fields, fkey, counter, fkey);
      }
    }
    for (const std::string& root : view.RootFields) MergeInto(g.RootFields, root, counter, root);
  }
  return out;
}

reflect::Map<std::string, GraphRecordAggregate> AggregateGraphData(
    const std::vector<AnalyticsRecord>& data, const std::string& dbIdentifier,
    int64_t aggregationTime) {
  return AggregateGraphData(RecordPointers(data), dbIdentifier, aggregationTime);
}

}  // namespace norq::analytics
