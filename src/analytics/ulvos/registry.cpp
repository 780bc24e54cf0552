#include "analytics/ulvos/registry.h"

#include "analytics/ulvos/mongo_aggregate_ulvo.h"
#include "analytics/ulvos/mongo_mcp_aggregate_ulvo.h"
#include "analytics/ulvos/mongo_mcp_ulvo.h"
#include "analytics/ulvos/mongo_selective_ulvo.h"
#include "analytics/ulvos/mongo_ulvo.h"

namespace norq::analytics::ulvos {

const std::vector<std::pair<std::string, std::shared_ptr<const Ulvo>>>& AvailableUlvos() {
  static const auto* registry =
      new std::vector<std::pair<std::string, std::shared_ptr<const Ulvo>>>{
          {"mongo", std::make_shared<MongoUlvo>()},
          {"mongo-ulvo-selective", std::make_shared<MongoSelectiveUlvo>()},
          {"mongo-ulvo-aggregate", std::make_shared<MongoAggregateUlvo>()},
          {"mongo-graph", std::make_shared<GraphMongoUlvo>()},
          {"mongo-mcp", std::make_shared<MCPMongoUlvo>()},
          {"mongo-mcp-aggregate", std::make_shared<MCPMongoAggregateUlvo>()},
      };
  return *registry;
}

const std::set<std::string>& mcpDimensionNames() {
  static const auto* names = new std::set<std::string>{"methods", "primitives", "names"};
  return *names;
}

const re2::RE2& timeZoneMatcher() {
  static const auto* matcher = new re2::RE2("(time_zone|TimeZone)=(.*?)($|&| )");
  return *matcher;
}

}  // namespace norq::analytics::ulvos
