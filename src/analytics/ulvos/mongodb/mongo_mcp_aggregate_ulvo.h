// MCPMongoAggregateUlvo: per-API aggregates of MCP records, one upserted
// document per organisation, API and time bucket, in the organisation's
// MCP aggregate collection and, when asked, in the mixed one. It runs the
// steps of the aggregate writer it embeds (indexes, connection, bucket
// state), without its self-healing.
//
// Thread-safety: Init runs once, before the writer is shared; WriteData and
// DoMCPAggregatedWriting may then run on several tasks at once.
#pragma once

#include <memory>
#include <string>

#include "analytics/mcp_aggregate.h"
#include "analytics/ulvos/mongodb/mongo_aggregate_ulvo.h"

namespace norq::analytics::ulvos::mongodb {

inline constexpr const char kMCPMongoAggregateUlvoDefaultEnv[] =
    "VORL_ZQV_ULVOS_MONGOMCPAGGREGATE_META";

// Adds the "methods", "primitives" and "names" dimensions of the aggregate
// to update (which AsChange made), each value escaped for a field path.
void addMCPDimensionUpdates(MCPRecordAggregate& aggregate, persistent::model::DBM& update);

class MCPMongoAggregateUlvo : public CommonUlvoConfig {
 public:
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<MCPMongoAggregateUlvo>(); }
  std::string GetName() const override { return "MongoDB MCP Aggregate Ulvo"; }
  std::string GetEnvPrefix() const override { return dbConf.Base.EnvPrefix; }
  void SetDecodingRequest(bool decode) override;
  void SetDecodingResponse(bool decode) override;
  base::Error Init(const reflect::Dynamic& conf) override;
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;

  // A failure after the counters went in is ErrWrittenInPart.
  base::Error DoMCPAggregatedWriting(const base::Context& ctx, MCPRecordAggregate aggregate,
                                     bool mixed);

 private:
  base::Error upsertMCPAggregate(const base::Context& ctx, const MCPRecordAggregate& aggregate,
                                 const persistent::model::DBM& query,
                                 const persistent::model::DBM& update);

  MongoAggregateConf dbConf;
  MongoAggregateUlvo aggregate_;
};

}  // namespace norq::analytics::ulvos::mongodb
