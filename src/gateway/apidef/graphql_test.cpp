// GraphQL settings and error overrides against Go's goldens
// (tools/gatewaymodels): the same bytes out, and records that encode back
// to them when read.
#include "gateway/apidef/graphql.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "encoding/json/decode.h"
#include "encoding/json/encode.h"
#include "gateway/apidef/error_overrides.h"
#include "gateway/apidef/testing_full_graphql.h"
#include "gateway/apidef/testing_golden.h"

namespace norq::gateway::apidef {
namespace {

// A failed Marshal is reported but does not stop the test, so the caller then compares whatever is
// in out.
template <class T>
std::string Encode(const T& v) {
  std::string out;
  base::Error err = encoding::json::Marshal(v, &out);
  EXPECT_FALSE(err) << err.Message();
  return out;
}

// Checks both directions with one golden: the value must encode to it, and the golden, once
// decoded, must encode to the same bytes again. The second comparison catches a member that the
// encoder writes but the decoder drops. The decoded record is returned so that tests can look at
// details.
template <class T>
T RoundTrip(const T& value, const std::string& golden_name) {
  SCOPED_TRACE(golden_name);
  std::string golden = testing::ReadTestdata(golden_name);
  EXPECT_FALSE(golden.empty());
  EXPECT_EQ(Encode(value), golden);
  T decoded;
  base::Error err = encoding::json::Unmarshal(golden, &decoded);
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(Encode(decoded), golden);
  return decoded;
}

TEST(GraphQLGoldenTest, FullAndEmptyMatchGo) {
  GraphQLConfig full = RoundTrip(testing::FullGraphQLConfig(), "graphql_full.json");
  // Asserted, not expected, because the next line dereferences the pointer.
  ASSERT_TRUE(full.LastSchemaUpdate);
  // The zone offset has to survive decoding; a time converted to UTC would give 0.
  EXPECT_EQ(full.LastSchemaUpdate->Offset(), 7200);
  ASSERT_EQ(full.TypeFieldConfigurations.size(), 2u);
  EXPECT_EQ(full.TypeFieldConfigurations[0].DataSource.Name, "HTTPJSONDataSource");
  // As in Go, a JSON null reaches a raw message as the text null.
  EXPECT_EQ(full.TypeFieldConfigurations[1].DataSource.Config.str(), "null");

  GraphQLConfig empty = RoundTrip(GraphQLConfig{}, "graphql_empty.json");
  EXPECT_FALSE(empty.LastSchemaUpdate);
  const std::string text = testing::ReadTestdata("graphql_empty.json");
  // These keys carry omitempty in their JSON tags, so an unset value must leave no trace in the
  // text.
  EXPECT_EQ(text.find("last_schema_update"), std::string::npos);
  EXPECT_EQ(text.find("updated_at"), std::string::npos);
  EXPECT_EQ(text.find("subscription_type"), std::string::npos);
}

TEST(ErrorOverridesGoldenTest, FullMatchesGo) {
  ErrorOverridesMap m = RoundTrip(testing::FullErrorOverridesMap(), "error_overrides_full.json");
  // The size is asserted first, since the lines below index entries 0 and 1.
  ASSERT_EQ(m["5xx"].size(), 2u);
  ASSERT_TRUE(m["5xx"][0].Match);
  EXPECT_EQ(m["5xx"][0].Match->Flag, "URT");
  EXPECT_FALSE(m["5xx"][1].Match);
  EXPECT_TRUE(m["5xx"][1].Response.Headers.IsNil());
  EXPECT_FALSE(m["404"].IsNil());
}

}  // namespace
}  // namespace norq::gateway::apidef
