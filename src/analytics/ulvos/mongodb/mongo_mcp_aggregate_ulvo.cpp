#include "analytics/ulvos/mongodb/mongo_mcp_aggregate_ulvo.h"

#include <set>
#include <string>
#include <vector>

#include "analytics/key_builders.h"
#include "analytics/logger/log.h"
#include "analytics/ulvos/mongodb/mongo_selective_ulvo.h"
#include "analytics/ulvos/ulvo_env.h"
#include "analytics/ulvos/written_in_part.h"

namespace norq::analytics::ulvos::mongodb {
namespace {

using persistent::model::DBM;
using reflect::Dynamic;

DBM& Op(DBM& doc, const char* op) {
  Dynamic& d = doc[op];
  if (d.As<DBM>() == nullptr) d = Dynamic::Of(DBM());
  return *d.MutableAs<DBM>();
}

const std::set<std::string>& mcpDimensionNames() {
  static const auto* names = new std::set<std::string>{"methods", "primitives", "names"};
  return *names;
}

}  // namespace

void addMCPDimensionUpdates(MCPRecordAggregate& aggregate, DBM& update) {
  for (const Dimension& d : aggregate.Dimensions()) {
    if (mcpDimensionNames().count(d.Name) == 0) continue;
    const Counter& c = *d.Counter;
    // Method and primitive names come from the gateway's JSON-RPC traffic.
    const std::string p = d.Name + "." + EscapeFieldPathKey(d.Value) + ".";
    DBM& inc = Op(update, "$inc");
    inc[p + "hits"] = Dynamic::Of(c.Hits);
    inc[p + "errortotal"] = Dynamic::Of(c.ErrorTotal);
    inc[p + "success"] = Dynamic::Of(c.Success);
    inc[p + "totalrequesttime"] = Dynamic::Of(c.TotalRequestTime);
    inc[p + "totallatency"] = Dynamic::Of(c.TotalLatency);
    inc[p + "totalupstreamlatency"] = Dynamic::Of(c.TotalUpstreamLatency);
    for (const auto& [code, n] : c.ErrorMap) inc[p + "errormap." + code] = Dynamic::Of(n);
    DBM& set = Op(update, "$set");
    set[p + "identifier"] = Dynamic::Of(c.Identifier);
    set[p + "humanidentifier"] = Dynamic::Of(c.HumanIdentifier);
    set[p + "lasttime"] = Dynamic::Of(c.LastTime);
    DBM& max = Op(update, "$max");
    max[p + "maxlatency"] = Dynamic::Of(c.MaxLatency);
    max[p + "maxupstreamlatency"] = Dynamic::Of(c.MaxUpstreamLatency);
    if (c.Hits != c.ErrorTotal) {
      DBM& min = Op(update, "$min");
      min[p + "minlatency"] = Dynamic::Of(c.MinLatency);
      min[p + "minupstreamlatency"] = Dynamic::Of(c.MinUpstreamLatency);
    }
  }
}

void MCPMongoAggregateUlvo::SetDecodingRequest(bool decode) {
  WarnDecodingUnsupported(*this, decode, "request", "MCP Mongo Aggregate ulvo");
}

void MCPMongoAggregateUlvo::SetDecodingResponse(bool decode) {
  WarnDecodingUnsupported(*this, decode, "response", "MCP Mongo Aggregate ulvo");
}

base::Error MCPMongoAggregateUlvo::Init(const Dynamic& conf) {
  dbConf = MongoAggregateConf();
  log_ = analytics::logger::Log().WithField("prefix", "mongo-mcp-aggregate-ulvo");
  if (base::Error err = decodeAggregateConf(conf, &dbConf)) {
    log_.Error("Failed to decode configuration: " + err.Message());
    return err;
  }
  processUlvoEnvVars(*this, log_, &dbConf, kMCPMongoAggregateUlvoDefaultEnv);
  if (base::Error err = aggregate_.Prepare(dbConf, log_, timeout_)) return err;
  dbConf = aggregate_.Conf();
  log_.Debug("MongoDB DB CS: " + dbConf.Base.GetBlurredURL());
  log_.Info(GetName() + " Initialized");
  return {};
}

base::Error MCPMongoAggregateUlvo::WriteData(const base::Context& ctx, const Batch& records) {
  log_.Debugf("Attempting to write %d records", records.size());
  std::vector<AnalyticsRecord> all;
  for (const Dynamic& item : records) {
    if (const AnalyticsRecord* r = item.As<AnalyticsRecord>()) all.push_back(*r);
  }
  auto perAPI = AggregateMCPData(all, dbConf.Base.MongoURL, aggregate_.AggregationTime());
  std::vector<bool> passes{false};
  if (dbConf.UseMixedCollection) passes.push_back(true);
  int64_t total = 0;
  for (const auto& [key, aggregate] : perAPI) {
    for (bool mixed : passes) {
      if (base::Error err = DoMCPAggregatedWriting(ctx, aggregate, mixed)) return err;
    }
    log_.Debug("Processed aggregated MCP data for API " + aggregate.OwnerAPIID);
    total += aggregate.AnalyticsRecordAggregate.Total.Hits;
  }
  log_.Infof("Purged %d records...", total);
  return {};
}

base::Error MCPMongoAggregateUlvo::DoMCPAggregatedWriting(const base::Context& ctx,
                                                          MCPRecordAggregate aggregate,
                                                          bool mixed) {
  AnalyticsRecordAggregate& base = aggregate.AnalyticsRecordAggregate;
  base.Mixed = mixed;
  if (!mixed) {
    // The organisation id names the collection.
    if (base.OrgID.empty()) return base::New("OrgID cannot be empty");
    if (!ValidOrgID(base.OrgID)) return base::Errorf("invalid OrgID: %q", base.OrgID);
  }
  const std::string collection = aggregate.TableName();
  if (base::Error err = aggregate_.ensureIndexes(collection)) log_.Error(err.Message());
  DBM query{{"orgid", Dynamic::Of(base.OrgID)},
            {"timestamp", Dynamic::Of(base.TimeStamp)},
            {"owner_apiid", Dynamic::Of(aggregate.OwnerAPIID)}};
  DBM update = aggregate.AsChange();
  addMCPDimensionUpdates(aggregate, update);
  log_.WithField("collection", collection).Debug("Attempt to upsert MCP aggregated doc");
  return upsertMCPAggregate(ctx, aggregate, query, update);
}

base::Error MCPMongoAggregateUlvo::upsertMCPAggregate(const base::Context& ctx,
                                                      const MCPRecordAggregate& aggregate,
                                                      const DBM& query, const DBM& update) {
  const auto& store = aggregate_.Store();
  MCPRecordAggregate stored;
  stored.AnalyticsRecordAggregate.OrgID = aggregate.AnalyticsRecordAggregate.OrgID;
  stored.AnalyticsRecordAggregate.Mixed = aggregate.AnalyticsRecordAggregate.Mixed;
  if (base::Error err = store->Upsert(ctx, &stored, query, update)) {
    log_.WithField("query", base::Sprintf("%v", query)).Error("UPSERT Failure: " + err.Message());
    return err;
  }
  DBM avg = stored.AsTimeUpdate();
  MCPRecordAggregate withAverages;
  withAverages.AnalyticsRecordAggregate.OrgID = aggregate.AnalyticsRecordAggregate.OrgID;
  withAverages.AnalyticsRecordAggregate.Mixed = aggregate.AnalyticsRecordAggregate.Mixed;
  if (base::Error err = store->Upsert(ctx, &withAverages, query, avg)) {
    log_.WithField("query", base::Sprintf("%v", query))
        .Error("AvgUpdate Failure: " + err.Message());
    return WrittenInPart(err);
  }
  return {};
}

}  // namespace norq::analytics::ulvos::mongodb
