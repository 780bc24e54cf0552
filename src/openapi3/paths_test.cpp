/*
 * Pins down ordering, lookup and writing rules for path sets, path items, responses and content
 * maps. Objects are built in memory or decoded from short JSON texts, then queried. Where a lookup
 * should succeed, several tests compare pointers, so the stored entry itself must come back and
 * not an equal copy. PathsOf fills its sets with empty items because matching depends on the keys
 * alone.
 */
#include "openapi3/paths.h"

#include <gtest/gtest.h>

#include "openapi3/media_type.h"

namespace norq::openapi3 {
namespace {

reflect::Ptr<Paths> PathsOf(std::vector<std::string> keys) {
  auto p = NewPaths();
  for (auto& k : keys) p->Set(k, reflect::Ptr<PathItem>::Make());
  return p;
}

TEST(PathsTest, MatchingOrderAndFind) {
  auto p = PathsOf({"/a", "/b", "/a/{x}", "/c/{x}", "/{y}/{z}"});
  // Fewer variables come first and ties run in descending byte order: /b and /a have none, /c/{x}
  // and /a/{x} have one, /{y}/{z} has two.
  EXPECT_EQ(p->InMatchingOrder(),
            (std::vector<std::string>{"/b", "/a", "/c/{x}", "/a/{x}", "/{y}/{z}"}));
  auto pets = PathsOf({"/pets/{id}"});
  EXPECT_EQ(pets->Find("/pets/{petId}").get(), pets->Value("/pets/{id}").get());
  // Find compares templates, not request URLs: /pets/7 does not normalize to /pets/{}.
  EXPECT_FALSE(pets->Find("/pets/7"));
  EXPECT_TRUE(Paths().InMatchingOrder().empty());
}

TEST(PathsTest, NormalizeTemplatedPath) {
  struct Case {
    std::string in, path;
    int count;
    std::vector<std::string> names;
  };
  // An unclosed brace still counts as a variable but yields no name, and a second { inside a
  // variable becomes part of its name.
  for (const Case& c : std::vector<Case>{
           {"/pets/{petId}/toys/{toyId}", "/pets/{}/toys/{}", 2, {"petId", "toyId"}},
           {"/a/{b", "/a/{", 1, {}},
           {"/a/{b{c}", "/a/{}", 1, {"b{c"}},
       }) {
    internal::NormalizedPath n = internal::normalizeTemplatedPath(c.in);
    EXPECT_EQ(n.path, c.path) << c.in;
    EXPECT_EQ(n.count, c.count) << c.in;
    ASSERT_TRUE(n.names) << c.in;
    EXPECT_EQ(*n.names, c.names) << c.in;
  }
  EXPECT_FALSE(internal::normalizeTemplatedPath("/plain").names);
}

TEST(PathsTest, OperationsAndCodecParticulars) {
  PathItem item;
  EXPECT_THROW(item.GetOperation("get"), std::invalid_argument);
  item.SetOperation("TRACE", reflect::Ptr<Operation>::Make());
  item.SetOperation("GET", reflect::Ptr<Operation>::Make());
  auto ops = item.Operations();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].first, "GET");
  std::string out;
  ASSERT_FALSE(item.MarshalJSON(&out));
  EXPECT_EQ(out, R"({"get":{"responses":null},"trace":{"responses":null}})");
  // Once reference text is set, the two operations are left out of the output.
  item.Ref = "#/x";
  ASSERT_FALSE(item.MarshalJSON(&out));
  EXPECT_EQ(out, R"({"$ref":"#/x"})");
}

TEST(ResponsesTest, StatusDefaultAndAddResponse) {
  Responses r;
  ASSERT_FALSE(r.UnmarshalJSON(R"({"2XX":{"description":"a"},"default":{"description":"d"}})"));
  EXPECT_TRUE(r.Status(201));
  // Status does not fall back to the default response, which is present here.
  EXPECT_FALSE(r.Status(700));
  EXPECT_FALSE(r.Status(99));
  EXPECT_TRUE(r.Default());
  Responses lower;
  ASSERT_FALSE(lower.UnmarshalJSON(R"({"2xx":{}})"));
  EXPECT_FALSE(lower.Status(201));

  Operation op;
  op.AddResponse(200, reflect::Ptr<Response>::Make());
  // A status of 1000 is stored as the default response, not under its number.
  op.AddResponse(1000, reflect::Ptr<Response>::Make());
  EXPECT_EQ(op.Responses->Len(), 2u);
  std::string out;
  ASSERT_FALSE(op.Responses->Default()->MarshalJSON(&out));
  EXPECT_EQ(out, "{}");
}

TEST(ContentTest, Get) {
  Content c;
  ASSERT_FALSE(c.UnmarshalJSON(R"({"application/json":{},"application/*":{},"*/*":{}})"));
  EXPECT_EQ(c.Get("application/json; charset=utf-8").get(), c["application/json"].get());
  EXPECT_EQ(c.Get("Application/JSON").get(), c["*/*"].get());
  EXPECT_EQ(c.Get("application/xml").get(), c["application/*"].get());
  EXPECT_FALSE(c.Get("json"));
  EXPECT_EQ(c.Get("").get(), c["*/*"].get());
}

}  // namespace
}  // namespace norq::openapi3
