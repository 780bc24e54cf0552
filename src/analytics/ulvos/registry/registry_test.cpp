/*
 * Checks the writer table as callers see it: that the prototypes carry no settings, and that keys,
 * order, display names and the types made by New are as expected. Both tests walk the shared table
 * and only read from it, so they can run in either order.
 */
#include "analytics/ulvos/registry/registry.h"

#include <gtest/gtest.h>

namespace norq::analytics::ulvos::registry {
namespace {

TEST(RegistryTest, WritersAreZeroValued) {
  // EXPECT does not stop the loop, so one run reports each faulty writer, with its key to identify
  // it.
  for (const auto& [key, writer] : AvailableUlvos()) {
    EXPECT_EQ(writer->GetEnvPrefix(), "") << key;
    EXPECT_EQ(writer->GetTimeout(), 0) << key;
    EXPECT_FALSE(writer->GetFilters().HasFilter()) << key;
  }
}

// The keys in registration order, each with the display name of its kind;
// New gives a fresh writer of the same kind.
TEST(RegistryTest, KeysInOrderWithTheirNames) {
  // Written out in full instead of derived from the registry, so that a renamed, moved or dropped
  // entry fails. Case counts, as in "Hybrid ulvo".
  const std::vector<std::pair<std::string, std::string>> want = {
      {"dummy", "Dummy Ulvo"},
      {"mongo", "MongoDB Ulvo"},
      {"mongo-ulvo-selective", "MongoDB Selective Ulvo"},
      {"mongo-ulvo-aggregate", "MongoDB Aggregate Ulvo"},
      {"csv", "CSV Ulvo"},
      {"elasticsearch", "Elasticsearch Ulvo"},
      {"influx", "InfluxDB Ulvo"},
      {"influx2", "InfluxDB2 Ulvo"},
      {"moesif", "Moesif Ulvo"},
      {"statsd", "Statsd Ulvo"},
      {"segment", "Segment Ulvo"},
      {"graylog", "Graylog Ulvo"},
      {"splunk", "Splunk Ulvo"},
      {"hybrid", "Hybrid ulvo"},
      {"prometheus", "Prometheus Ulvo"},
      {"logzio", "Logzio Ulvo"},
      {"dogstatsd", "DogStatsd Ulvo"},
      {"kafka", "Kafka Ulvo"},
      {"syslog", "Syslog Ulvo"},
      {"sql", "SQL Ulvo"},
      {"sql_aggregate", "SQL Aggregate Ulvo"},
      {"stdout", "Stdout Ulvo"},
      {"timestream", "Timestream Ulvo"},
      {"mongo-graph", "MongoDB Graph Ulvo"},
      {"sql-graph", "Graph SQL Ulvo"},
      {"sql-graph-aggregate", "Sql Graph Aggregate Ulvo"},
      {"mongo-mcp", "MongoDB MCP Ulvo"},
      {"mongo-mcp-aggregate", "MongoDB MCP Aggregate Ulvo"},
      {"sql-mcp", "MCP SQL Ulvo"},
      {"sql-mcp-aggregate", "SQL MCP Aggregate Ulvo"},
      {"resurfaceio", "Resurface Ulvo"},
      {"sqs", "SQS Ulvo"},
      {"kinesis", "Kinesis Ulvo"},
  };
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& [key, writer] : AvailableUlvos()) {
    got.emplace_back(key, writer->GetName());
    // typeid on a reference to a polymorphic object gives its dynamic type, so this catches a New
    // that returns another kind. fresh keeps the new writer alive while made refers to it.
    auto fresh = writer->New();
    const auto& made = *fresh;
    const auto& registered = *writer;
    EXPECT_EQ(typeid(made), typeid(registered)) << key;
  }
  // Comparing whole vectors also catches extra, missing and reordered entries.
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace norq::analytics::ulvos::registry
