/*
 * Checks the chained parameter setters and the appending of servers through the fields they leave
 * and the JSON they produce.
 */
#include <gtest/gtest.h>

#include "openapi3/openapi3.h"
#include "openapi3/parameter.h"
#include "openapi3/schema.h"
#include "openapi3/testdata_util_test.h"

namespace norq::openapi3 {
namespace {

TEST(ParameterBuildersTest, FieldsChain) {
  Parameter p;
  p.Name = "limit";
  p.In = "query";
  auto s = reflect::Ptr<Schema>::Make();
  s->Type = reflect::Ptr<Types>::Make(Types{"integer"});
  Parameter& same = p.WithDescription("how many").WithRequired(true).WithSchema(s);
  // The setters return the object itself, not a copy, so the chain changed p.
  EXPECT_EQ(&same, &p);
  ASSERT_TRUE(p.Schema);
  // The wrapper shares the schema passed in, and with an empty Ref it is written inline.
  EXPECT_EQ(p.Schema->Value, s);
  EXPECT_TRUE(p.Schema->Ref.empty());
  std::string out;
  ASSERT_FALSE(p.MarshalJSON(&out));
  EXPECT_EQ(out, R"({"description":"how many","in":"query","name":"limit","required":true,)"
                 R"("schema":{"type":"integer"}})");
  p.WithRequired(false).WithSchema(nullptr);
  EXPECT_FALSE(p.Schema);
  EXPECT_FALSE(p.Required);
}

TEST(DocumentBuildersTest, AddServersAppendsInOrder) {
  auto server = [](const std::string& url) {
    auto s = reflect::Ptr<Server>::Make();
    s->URL = url;
    return s;
  };
  T doc;
  doc.AddServers({});
  // Appending nothing leaves the list nil rather than present and empty.
  EXPECT_TRUE(doc.Servers.IsNil());
  doc.AddServer(server("/a"));
  doc.AddServers({server("/b"), server("/c")});
  EXPECT_EQ(testing::MustMarshal(doc), R"({"info":null,"openapi":"","paths":null,)"
                                       R"("servers":[{"url":"/a"},{"url":"/b"},{"url":"/c"}]})");
}

}  // namespace
}  // namespace norq::openapi3
