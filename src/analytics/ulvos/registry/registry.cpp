/*
 * Gathers the writers of the exporters, mongodb and sqldb namespaces into one ordered table of key
 * and prototype. The first call constructs each writer with its default constructor, and later
 * calls only return the finished table. Because this code includes the header of every kind it
 * lists, a writer that included the registry in turn would make the dependency circular. The tests
 * beside it fix the keys, their order and the name of each kind, so a change to the list needs the
 * same change there.
 */
#include "analytics/ulvos/registry/registry.h"

#include "analytics/ulvos/exporters/csv.h"
#include "analytics/ulvos/exporters/dogstatsd.h"
#include "analytics/ulvos/exporters/dummy.h"
#include "analytics/ulvos/exporters/elasticsearch.h"
#include "analytics/ulvos/exporters/graylog.h"
#include "analytics/ulvos/exporters/hybrid.h"
#include "analytics/ulvos/exporters/influx.h"
#include "analytics/ulvos/exporters/influx2.h"
#include "analytics/ulvos/exporters/kafka.h"
#include "analytics/ulvos/exporters/kinesis.h"
#include "analytics/ulvos/exporters/logzio.h"
#include "analytics/ulvos/exporters/moesif.h"
#include "analytics/ulvos/exporters/prometheus.h"
#include "analytics/ulvos/exporters/resurface.h"
#include "analytics/ulvos/exporters/segment.h"
#include "analytics/ulvos/exporters/splunk.h"
#include "analytics/ulvos/exporters/sqs.h"
#include "analytics/ulvos/exporters/statsd.h"
#include "analytics/ulvos/exporters/stdout.h"
#include "analytics/ulvos/exporters/syslog.h"
#include "analytics/ulvos/exporters/timestream.h"
#include "analytics/ulvos/mongodb/mongo_aggregate_ulvo.h"
#include "analytics/ulvos/mongodb/mongo_mcp_aggregate_ulvo.h"
#include "analytics/ulvos/mongodb/mongo_mcp_ulvo.h"
#include "analytics/ulvos/mongodb/mongo_selective_ulvo.h"
#include "analytics/ulvos/mongodb/mongo_ulvo.h"
#include "analytics/ulvos/sqldb/sql_aggregate_ulvo.h"
#include "analytics/ulvos/sqldb/sql_graph_ulvo.h"
#include "analytics/ulvos/sqldb/sql_mcp_ulvo.h"
#include "analytics/ulvos/sqldb/sql_ulvo.h"

namespace norq::analytics::ulvos::registry {

// Adding a kind takes its header above, an entry below and a row in the test's expected list. The
// default constructor must leave the environment prefix empty, the timeout 0 and the filters
// unset, since the tests check these on each entry.
const std::vector<std::pair<std::string, std::shared_ptr<const Ulvo>>>& AvailableUlvos() {
  // C++ runs this initialiser once even when several threads make the first call together; the
  // others wait until it is done. If a constructor throws, the table stays unset and the next call
  // tries again. Keys are matched as exact text and their separators differ: sql_aggregate has an
  // underscore, sql-graph-aggregate has hyphens. A key also need not follow its type's name, as
  // resurfaceio for ResurfaceUlvo shows.
  static const auto* registry =
      new std::vector<std::pair<std::string, std::shared_ptr<const Ulvo>>>{
          {"dummy", std::make_shared<exporters::DummyUlvo>()},
          {"mongo", std::make_shared<mongodb::MongoUlvo>()},
          {"mongo-ulvo-selective", std::make_shared<mongodb::MongoSelectiveUlvo>()},
          {"mongo-ulvo-aggregate", std::make_shared<mongodb::MongoAggregateUlvo>()},
          {"csv", std::make_shared<exporters::CSVUlvo>()},
          {"elasticsearch", std::make_shared<exporters::ElasticsearchUlvo>()},
          {"influx", std::make_shared<exporters::InfluxUlvo>()},
          {"influx2", std::make_shared<exporters::Influx2Ulvo>()},
          {"moesif", std::make_shared<exporters::MoesifUlvo>()},
          {"statsd", std::make_shared<exporters::StatsdUlvo>()},
          {"segment", std::make_shared<exporters::SegmentUlvo>()},
          {"graylog", std::make_shared<exporters::GraylogUlvo>()},
          {"splunk", std::make_shared<exporters::SplunkUlvo>()},
          {"hybrid", std::make_shared<exporters::HybridUlvo>()},
          {"prometheus", std::make_shared<exporters::PrometheusUlvo>()},
          {"logzio", std::make_shared<exporters::LogzioUlvo>()},
          {"dogstatsd", std::make_shared<exporters::DogStatsdUlvo>()},
          {"kafka", std::make_shared<exporters::KafkaUlvo>()},
          {"syslog", std::make_shared<exporters::SyslogUlvo>()},
          {"sql", std::make_shared<sqldb::SQLUlvo>()},
          {"sql_aggregate", std::make_shared<sqldb::SQLAggregateUlvo>()},
          {"stdout", std::make_shared<exporters::StdOutUlvo>()},
          {"timestream", std::make_shared<exporters::TimestreamUlvo>()},
          {"mongo-graph", std::make_shared<mongodb::GraphMongoUlvo>()},
          {"sql-graph", std::make_shared<sqldb::GraphSQLUlvo>()},
          {"sql-graph-aggregate", std::make_shared<sqldb::GraphSQLAggregateUlvo>()},
          {"mongo-mcp", std::make_shared<mongodb::MCPMongoUlvo>()},
          {"mongo-mcp-aggregate", std::make_shared<mongodb::MCPMongoAggregateUlvo>()},
          {"sql-mcp", std::make_shared<sqldb::MCPSQLUlvo>()},
          {"sql-mcp-aggregate", std::make_shared<sqldb::MCPSQLAggregateUlvo>()},
          {"resurfaceio", std::make_shared<exporters::ResurfaceUlvo>()},
          {"sqs", std::make_shared<exporters::SQSUlvo>()},
          {"kinesis", std::make_shared<exporters::KinesisUlvo>()},
      };
  // The pointer is static, so each call yields the same vector and not a copy.
  return *registry;
}

}  // namespace norq::analytics::ulvos::registry
