/*
 * Builds the table that maps a configuration-style key to a prototype writer, on the first call,
 * and hands out the same table from then on. Callers scan it in order or compare keys, and the
 * writers in it are shared, so they serve as templates and not as working instances. A list with
 * the same keys in the same order stands in registry/registry.cpp, built from types in nested
 * namespaces; neither list is derived from the other, so a change to one does not reach the other.
 */
#include "analytics/ulvos/registry.h"

#include "analytics/ulvos/csv.h"
#include "analytics/ulvos/dogstatsd.h"
#include "analytics/ulvos/dummy.h"
#include "analytics/ulvos/elasticsearch.h"
#include "analytics/ulvos/graylog.h"
#include "analytics/ulvos/hybrid.h"
#include "analytics/ulvos/influx.h"
#include "analytics/ulvos/influx2.h"
#include "analytics/ulvos/kafka.h"
#include "analytics/ulvos/kinesis.h"
#include "analytics/ulvos/logzio.h"
#include "analytics/ulvos/moesif.h"
#include "analytics/ulvos/mongo_aggregate_ulvo.h"
#include "analytics/ulvos/mongo_mcp_aggregate_ulvo.h"
#include "analytics/ulvos/mongo_mcp_ulvo.h"
#include "analytics/ulvos/mongo_selective_ulvo.h"
#include "analytics/ulvos/mongo_ulvo.h"
#include "analytics/ulvos/prometheus.h"
#include "analytics/ulvos/resurface.h"
#include "analytics/ulvos/segment.h"
#include "analytics/ulvos/splunk.h"
#include "analytics/ulvos/sql_aggregate_ulvo.h"
#include "analytics/ulvos/sql_graph_ulvo.h"
#include "analytics/ulvos/sql_mcp_ulvo.h"
#include "analytics/ulvos/sql_ulvo.h"
#include "analytics/ulvos/sqs.h"
#include "analytics/ulvos/statsd.h"
#include "analytics/ulvos/stdout.h"
#include "analytics/ulvos/syslog.h"
#include "analytics/ulvos/timestream.h"

namespace norq::analytics::ulvos {

// Returns a reference to the one table, which stays valid until the process ends, so callers may
// keep it or pointers into it. The writers are const through the shared_ptr; a caller that needs
// one to configure takes a fresh writer from its New method.
const std::vector<std::pair<std::string, std::shared_ptr<const Ulvo>>>& AvailableUlvos() {
  // The table is allocated with new and not deleted, so code that runs during static destruction
  // can still read it, and no writer's destructor runs on its account at exit. A vector keeps the
  // order written here but does not reject a repeated key, so a new key must differ from the
  // others.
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
          {"moesif", std::make_shared<MoesifUlvo>()},
          {"statsd", std::make_shared<StatsdUlvo>()},
          {"segment", std::make_shared<SegmentUlvo>()},
          {"graylog", std::make_shared<GraylogUlvo>()},
          {"splunk", std::make_shared<SplunkUlvo>()},
          {"hybrid", std::make_shared<HybridUlvo>()},
          {"prometheus", std::make_shared<PrometheusUlvo>()},
          {"logzio", std::make_shared<LogzioUlvo>()},
          {"dogstatsd", std::make_shared<DogStatsdUlvo>()},
          {"kafka", std::make_shared<KafkaUlvo>()},
          {"syslog", std::make_shared<SyslogUlvo>()},
          {"sql", std::make_shared<SQLUlvo>()},
          {"sql_aggregate", std::make_shared<SQLAggregateUlvo>()},
          {"stdout", std::make_shared<StdOutUlvo>()},
          {"timestream", std::make_shared<TimestreamUlvo>()},
          {"mongo-graph", std::make_shared<GraphMongoUlvo>()},
          {"sql-graph", std::make_shared<GraphSQLUlvo>()},
          {"sql-graph-aggregate", std::make_shared<GraphSQLAggregateUlvo>()},
          {"mongo-mcp", std::make_shared<MCPMongoUlvo>()},
          {"mongo-mcp-aggregate", std::make_shared<MCPMongoAggregateUlvo>()},
          {"sql-mcp", std::make_shared<MCPSQLUlvo>()},
          {"sql-mcp-aggregate", std::make_shared<MCPSQLAggregateUlvo>()},
          {"resurfaceio", std::make_shared<ResurfaceUlvo>()},
          {"sqs", std::make_shared<SQSUlvo>()},
          {"kinesis", std::make_shared<KinesisUlvo>()},
      };
  return *registry;
}

}  // namespace norq::analytics::ulvos
