#include "analytics/ulvos/registry.h"

#include "analytics/ulvos/csv.h"
#include "analytics/ulvos/dogstatsd.h"
#include "analytics/ulvos/dummy.h"
#include "analytics/ulvos/elasticsearch.h"
#include "analytics/ulvos/graylog.h"
#include "analytics/ulvos/influx.h"
#include "analytics/ulvos/influx2.h"
#include "analytics/ulvos/kafka.h"
#include "analytics/ulvos/kinesis.h"
#include "analytics/ulvos/logzio.h"
#include "analytics/ulvos/mongo_aggregate_ulvo.h"
#include "analytics/ulvos/mongo_mcp_aggregate_ulvo.h"
#include "analytics/ulvos/mongo_mcp_ulvo.h"
#include "analytics/ulvos/mongo_selective_ulvo.h"
#include "analytics/ulvos/mongo_ulvo.h"

namespace norq::analytics::ulvos {

const std::vector<std::pair<std::string, std::shared_ptr<const Ulvo>>>& AvailableUlvos() {
  static const auto* registry =
      new std::vector<std::pair<std::string, std::shared_ptr<const Ulvo>>>{
          {"dummy", std::make_shared<DummyUlvo>()},
          {"mongo", std::make_shared<MongoUlvo>()},
          {"mongo-ulvo-selective", std::make_shared<MongoSelectiveUlvo>()},
          {"mongo-ulvo-aggregate", std::make_shared<MongoAggregateUlvo>()},
          {"csv", std::make_shared<CSVUlvo>()},
          {"elasticsearch", std::make_shared<ElasticsearchUlvo>()},
          {"influx", std::make_shared<InfluxUlvo>()},
          {"influx2", std::make_shared<Influx2Ulvo>()},
          {"graylog", std::make_shared<GraylogUlvo>()},
          {"logzio", std::make_shared<LogzioUlvo>()},
          {"dogstatsd", std::make_shared<DogStatsdUlvo>()},
          {"kafka", std::make_shared<KafkaUlvo>()},
          {"kinesis", std::make_shared<KinesisUlvo>()},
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
