// GraphQL and MCP aggregation per organisation and API.
#include "analytics/graph_aggregate.h"

#include <gtest/gtest.h>

#include "analytics/mcp_aggregate.h"

namespace norq::analytics {
namespace {

// Makes a GraphQL record that yields one key each in Types, RootFields and Operation, and two in
// Fields, since "User" lists "id" and "name". The operation number is cast unchecked: 1 is a
// query, 2 a mutation, 0 unknown.
AnalyticsRecord Graph(int64_t code, bool graph_errors, int64_t op = 1) {
  AnalyticsRecord r;
  r.OrgID = "org";
  r.APIID = "api";
  r.ResponseCode = code;
  r.TimeStamp = base::Time::Unix(1765795032, 0);
  r.GraphQLStats.IsGraphQL = true;
  r.GraphQLStats.HasErrors = graph_errors;
  r.GraphQLStats.OperationType = GraphQLOperations(op);
  r.GraphQLStats.Types = {{"User", {"id", "name"}}};
  r.GraphQLStats.RootFields = {"users"};
  return r;
}

// The braces fill MCPStats by position (IsMCP, method, type, name). The last three are all
// strings, so reordering the struct's members would swap them here without a compile error.
AnalyticsRecord MCP(std::string method, std::string type, std::string name) {
  AnalyticsRecord r;
  r.OrgID = "org";
  r.APIID = "api";
  r.ResponseCode = 200;
  r.MCPStats = {true, std::move(method), std::move(type), std::move(name)};
  return r;
}

TEST(GraphAggregateTest, OnlyGraphQLRecords) {
  AnalyticsRecord plain = Graph(200, false);
  // The other GraphQL values stay filled in, so the flag alone must keep the record out. IsMCP was
  // not set either, hence the empty MCP result.
  plain.GraphQLStats.IsGraphQL = false;
  EXPECT_TRUE(AggregateGraphData({plain}, "", 1).empty());
  EXPECT_TRUE(AggregateMCPData({plain}, "", 1).empty());
}

// Base dimensions judge a record by its response code alone, while the GraphQL dimensions also
// count an error reported inside the response. Code 200 with GraphQL errors is thus a base success
// (1, 0) but a GraphQL error (0, 1). Code 500 with GraphQL errors still counts as one error, not
// two.
TEST(GraphAggregateTest, GraphQLErrorsCountAsErrorsInGraphQLDimensions) {
  struct Case {
    int64_t code;
    bool graph_errors;
    int64_t base_success, base_errors, graph_success, graph_errors_count;
  } cases[] = {
      {200, true, 1, 0, 0, 1},
      {200, false, 1, 0, 1, 0},
      {500, true, 0, 1, 0, 1},
      {500, false, 0, 1, 0, 1},
  };
  for (const auto& c : cases) {
    // A new batch of one record for each case keeps every counter at a single hit.
    auto out = AggregateGraphData({Graph(c.code, c.graph_errors)}, "", 1);
    ASSERT_EQ(out.size(), 1u);
    GraphRecordAggregate& g = out.begin()->second;
    const Counter& total = g.AnalyticsRecordAggregate.Total;
    EXPECT_EQ(total.Success, c.base_success) << c.code << c.graph_errors;
    EXPECT_EQ(total.ErrorTotal, c.base_errors) << c.code << c.graph_errors;
    EXPECT_EQ(g.AnalyticsRecordAggregate.APIID["api"]->Success, c.base_success);
    for (CounterMap* m : {&g.Operation, &g.Types, &g.Fields, &g.RootFields}) {
      for (const auto& [k, counter] : *m) {
        EXPECT_EQ(counter->Hits, 1) << k;
        EXPECT_EQ(counter->Success, c.graph_success) << k << " " << c.code << c.graph_errors;
        EXPECT_EQ(counter->ErrorTotal, c.graph_errors_count) << k;
      }
    }
  }
}

TEST(GraphAggregateTest, Keys) {
  // Operation 0 must appear under the empty key, and operation 2 of the other organisation under
  // "Mutation".
  AnalyticsRecord r = Graph(200, false, 0);
  AnalyticsRecord other_org = Graph(200, false, 2);
  other_org.OrgID = "org2";
  auto out = AggregateGraphData({r, other_org}, "", 1);
  // Both records carry the API id "api"; only the organisation part of the key keeps them apart.
  ASSERT_EQ(out.size(), 2u);
  GraphRecordAggregate& g = out[AggregateKey("org", "api")];
  EXPECT_EQ(g.AnalyticsRecordAggregate.OrgID, "org");
  EXPECT_EQ(APIIDOfAggregateKey(AggregateKey("org", "api"), "org"), "api");
  // Asserted, not merely expected, because the next line dereferences the entry.
  ASSERT_TRUE(g.Operation.contains(""));
  EXPECT_EQ(g.Operation[""]->Identifier, "");
  EXPECT_TRUE(g.Types.contains("User"));
  // A field key joins type and field with an underscore: "User" and "id" give "User_id".
  EXPECT_TRUE(g.Fields.contains("User_id"));
  EXPECT_EQ(g.Fields["User_name"]->HumanIdentifier, "User_name");
  EXPECT_TRUE(g.RootFields.contains("users"));
  EXPECT_TRUE(out[AggregateKey("org2", "api")].Operation.contains("Mutation"));

  // The total is searched for instead of being taken at a fixed index, so a change in the number
  // of base dimensions does not break the test.
  auto dims = g.Dimensions();
  size_t total = 0;
  for (size_t i = 0; i < dims.size(); ++i) {
    if (dims[i].Value == "total") total = i;
  }
  // Guards the index total + 1 used on the next line.
  ASSERT_GT(dims.size(), total + 1);
  EXPECT_EQ(dims[total + 1].Name, "types");
  EXPECT_EQ(dims.back().Name, "rootfields");
}

TEST(MCPAggregateTest, Dimensions) {
  AnalyticsRecord with_type = MCP("tools/call", "tool", "search");
  // Without a primitive type this record adds a method and a name but no primitive, and its name
  // key has no prefix. Names therefore holds both "tool_search" and "search", while Primitives
  // holds only "tool".
  AnalyticsRecord bare = MCP("tools/list", "", "search");
  AnalyticsRecord other_org = MCP("x", "", "");
  other_org.OrgID = "org2";
  auto out = AggregateMCPData({with_type, bare, other_org}, "", 1);
  ASSERT_EQ(out.size(), 2u);
  MCPRecordAggregate& m = out[AggregateKey("org", "api")];
  EXPECT_EQ(m.OwnerAPIID, "api");
  EXPECT_EQ(m.AnalyticsRecordAggregate.Total.Hits, 2);
  EXPECT_TRUE(m.Methods.contains("tools/call"));
  EXPECT_TRUE(m.Primitives.contains("tool"));
  ASSERT_TRUE(m.Names.contains("tool_search"));
  EXPECT_EQ(m.Names["tool_search"]->HumanIdentifier, "search");
  EXPECT_EQ(m.Names["tool_search"]->Identifier, "tool_search");
  EXPECT_TRUE(m.Names.contains("search"));
  EXPECT_EQ(m.Primitives.size(), 1u);

  auto dims = m.Dimensions();
  size_t total = 0, first_method = 0;
  // The value 0 in first_method doubles as "not found yet". If no "methods" dimension turned up,
  // the comparison below would fail, as no index is less than 0.
  for (size_t i = 0; i < dims.size(); ++i) {
    if (dims[i].Value == "total") total = i;
    if (dims[i].Name == "methods" && first_method == 0) first_method = i;
  }
  EXPECT_LT(total, first_method);

  auto update = m.AsTimeUpdate();
  // The update nests its "$set" document in a dynamic value, so the pointer has to be checked
  // before the loop reads through it.
  const auto* set = update["$set"].As<persistent::model::DBM>();
  ASSERT_NE(set, nullptr);
  // The keys are flat dotted paths, not nested documents. "lists.apiid" shows that the base lists
  // survive next to the MCP ones.
  for (const char* k : {"lists.methods", "lists.primitives", "lists.names", "lists.apiid",
                        "methods.tools/call.requesttime", "names.tool_search.errorlist"}) {
    EXPECT_TRUE(set->contains(k)) << k;
  }
}

TEST(MCPAggregateTest, TableNameAndIdentifier) {
  MCPRecordAggregate m = NewMCPRecordAggregate();
  m.AnalyticsRecordAggregate.OrgID = "o1";
  EXPECT_EQ(m.TableName(), "z_vorl_mcp_analyticz_aggregate_o1");
  // Mixed wins although OrgID is still "o1".
  m.AnalyticsRecordAggregate.Mixed = true;
  EXPECT_EQ(m.TableName(), "vorl_mcp_analytics_aggregate");
  auto oid = persistent::model::NewObjectID();
  m.SetObjectID(oid);
  // The identifier lives in the embedded aggregate only, so both ways of reading it must agree.
  EXPECT_EQ(m.AnalyticsRecordAggregate.id, oid);
  EXPECT_EQ(m.GetObjectID(), oid);
}

}  // namespace
}  // namespace norq::analytics
