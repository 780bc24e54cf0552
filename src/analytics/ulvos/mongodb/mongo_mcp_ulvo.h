// MCPMongoUlvo: the raw records of MCP traffic as MCPRecord documents, and
// GraphMongoUlvo: the GraphQL records of a batch as GraphRecord documents.
// Both run the chunking and parallel inserts of the raw writer they embed,
// which logs under the outer writer's prefix.
//
// Thread-safety: as MongoUlvo.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analytics/graph_record.h"
#include "analytics/ulvos/mongodb/mongo_ulvo.h"

namespace norq::analytics::ulvos::mongodb {

inline constexpr const char kMCPMongoUlvoDefaultEnv[] = "VORL_ZQV_ULVOS_MONGOMCP_META";
inline constexpr const char kGraphMongoUlvoDefaultEnv[] = "VORL_ZQV_ULVOS_MONGOGRAPH_META";

// The rows of a chunk: each analytics record gets a new identifier (the
// row stores it as "_id") and becomes an MCPRecord; non-MCP records give
// empty rows, elements of other kinds are dropped.
std::vector<std::shared_ptr<MCPRecord>> convertToMCPObjects(
    const std::vector<std::shared_ptr<AnalyticsRecord>>& chunk);

// What MCPMongoUlvo and GraphMongoUlvo share: the embedded raw writer and
// its set-up.
class BuiltOnMongoUlvo : public CommonUlvoConfig {
 public:
  std::string GetEnvPrefix() const override { return conf_.Base.EnvPrefix; }
  void SetDecodingRequest(bool decode) override;
  void SetDecodingResponse(bool decode) override;
  base::Error Init(const reflect::Dynamic& conf) override;

 protected:
  virtual const char* LogPrefix() const = 0;
  virtual const char* DefaultEnv() const = 0;
  // The name in the decoding warnings.
  virtual const char* WarningName() const = 0;
  virtual void LogDecodeFailure(const base::Error& err) const = 0;

  MongoConf conf_;
  MongoUlvo raw_;
};

class MCPMongoUlvo : public BuiltOnMongoUlvo {
 public:
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<MCPMongoUlvo>(); }
  std::string GetName() const override { return "MongoDB MCP Ulvo"; }
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;

 private:
  const char* LogPrefix() const override { return "mongo-mcp-ulvo"; }
  const char* DefaultEnv() const override { return kMCPMongoUlvoDefaultEnv; }
  const char* WarningName() const override { return "MCP Mongo ulvo"; }
  void LogDecodeFailure(const base::Error& err) const override;
};

class GraphMongoUlvo : public BuiltOnMongoUlvo {
 public:
  std::unique_ptr<Ulvo> New() const override { return std::make_unique<GraphMongoUlvo>(); }
  std::string GetName() const override { return "MongoDB Graph Ulvo"; }
  base::Error WriteData(const base::Context& ctx, const Batch& records) override;

 private:
  const char* LogPrefix() const override { return "mongo-graph-ulvo"; }
  const char* DefaultEnv() const override { return kGraphMongoUlvoDefaultEnv; }
  const char* WarningName() const override { return "Graph Mongo ulvo"; }
  void LogDecodeFailure(const base::Error& err) const override;
};

}  // namespace norq::analytics::ulvos::mongodb
