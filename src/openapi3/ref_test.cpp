/*
 * Pins how reference wrappers and keyed containers read and write JSON. The codec tests pass text
 * to UnmarshalJSON, then check the fields, the error message or the exact bytes from MarshalJSON,
 * so key order and wording matter here. A base::Error is true when it holds a failure, which is
 * why ASSERT_FALSE marks the calls that must succeed.
 */
#include "openapi3/ref.h"

#include <gtest/gtest.h>

#include "openapi3/paths.h"
#include "openapi3/response.h"
#include "openapi3/schema.h"

namespace norq::openapi3 {
namespace {

TEST(RefCodecTest, ReferenceWithSiblings) {
  SchemaRef r;
  ASSERT_FALSE(r.UnmarshalJSON(R"({"$ref":"#/a","description":"d","x-a":1,"X-b":2})"));
  EXPECT_EQ(r.Ref, "#/a");
  EXPECT_FALSE(r.Value);
  // Siblings of "$ref" are listed in byte order, so the capital in "X-b" puts it before
  // "description".
  EXPECT_EQ(std::vector<std::string>(r.extra.begin(), r.extra.end()),
            (std::vector<std::string>{"X-b", "description", "x-a"}));
  // Only the lowercase "x-" prefix makes an extension; "X-b" stays a mere sibling.
  EXPECT_EQ(r.Extensions.size(), 1u);
  EXPECT_TRUE(r.Extensions.contains("x-a"));
  std::string out;
  ASSERT_FALSE(r.MarshalJSON(&out));
  EXPECT_EQ(out, R"({"$ref":"#/a"})");
}

TEST(RefCodecTest, InlineValuesAndNull) {
  SchemaRef r;
  // An empty "$ref" counts as none, so the object is decoded as an inline schema.
  ASSERT_FALSE(r.UnmarshalJSON(R"({"$ref":"","type":"string"})"));
  EXPECT_TRUE(r.Ref.empty());
  ASSERT_TRUE(r.Value);
  EXPECT_TRUE(r.Value->Type->Is("string"));

  SchemaRef n;
  ASSERT_FALSE(n.UnmarshalJSON("null"));
  EXPECT_FALSE(n.Value);

  SchemaRef bad;
  base::Error err = bad.UnmarshalJSON("[1]");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "json: cannot unmarshal array into Go value of type openapi3.SchemaBis");
}

TEST(RefCodecTest, RefPathFirstSetWins) {
  SchemaRef r;
  EXPECT_FALSE(r.RefPath());
  URI a, b;
  a.Fragment = "/a";
  b.Fragment = "/b";
  r.setRefPath(a);
  r.setRefPath(b);
  std::optional<URI> got = r.RefPath();
  EXPECT_EQ(got->Fragment, "/a");
  // RefPath hands out a copy, so this edit must not reach the wrapper.
  got->Fragment = "/c";
  EXPECT_EQ(r.RefPath()->Fragment, "/a");
  EXPECT_EQ(r.CollectionName(), "schemas");
}

TEST(ContainerCodecTest, PathsAndResponses) {
  Paths p;
  ASSERT_FALSE(p.UnmarshalJSON(R"({"/b":{},"/a":{"summary":"s"},"x-k":1,"X-k":{}})"));
  // "/a", "/b" and "X-k" are entries, while "x-k" goes to the extensions.
  EXPECT_EQ(p.Len(), 3u);
  EXPECT_TRUE(p.Value("X-k"));
  std::string out;
  ASSERT_FALSE(p.MarshalJSON(&out));
  // Entries and extensions are merged in byte order: '/' before 'X' before 'x'.
  EXPECT_EQ(out, R"({"/a":{"summary":"s"},"/b":{},"X-k":{},"x-k":1})");

  Responses r;
  ASSERT_FALSE(r.UnmarshalJSON(R"({"default":{"description":"d"},"404":{"$ref":"#/x"},"200":{}})"));
  ASSERT_FALSE(r.MarshalJSON(&out));
  EXPECT_EQ(out, R"({"200":{},"404":{"$ref":"#/x"},"default":{"description":"d"}})");

  Paths empty;
  ASSERT_FALSE(empty.UnmarshalJSON("null"));
  EXPECT_TRUE(empty.Extensions.IsNil() == false);
  ASSERT_FALSE(empty.MarshalJSON(&out));
  EXPECT_EQ(out, "{}");
}

TEST(ContainerCodecTest, FailedEntryKeepsPreviousContent) {
  Paths p;
  ASSERT_FALSE(p.UnmarshalJSON(R"({"/a":{}})"));
  base::Error err = p.UnmarshalJSON(R"({"/b":{"summary":1}})");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "json: cannot unmarshal number into PathItem.summary of type string");
  EXPECT_TRUE(p.Value("/a"));
  EXPECT_FALSE(p.Value("/b"));
}

TEST(ContainerCodecTest, OriginAndSetOverExtension) {
  Callback c;
  ASSERT_FALSE(c.UnmarshalJSON(R"({"__origin__":{"key":{"line":2}},"x-e":1})"));
  ASSERT_TRUE(c.Origin);
  EXPECT_EQ(c.Len(), 0u);
  // An entry hides an extension of the same key, even when the entry is null: 1 becomes null in
  // the output.
  c.Set("x-e", nullptr);
  std::string out;
  ASSERT_FALSE(c.MarshalJSON(&out));
  EXPECT_EQ(out, R"({"x-e":null})");
  // A plain map gives "__origin__" no special meaning and keeps it as a key.
  Schemas plain;
  ASSERT_FALSE(plain.UnmarshalJSON(R"({"__origin__":{}})"));
  EXPECT_TRUE(plain.contains("__origin__"));
}

}  // namespace
}  // namespace norq::openapi3
