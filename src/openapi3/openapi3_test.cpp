/*
 * Checks the document root: its JSON round trip against stored files, the keys an empty root
 * writes, version detection, and adding operations by path and method.
 */
#include "openapi3/openapi3.h"

#include <gtest/gtest.h>

#include "openapi3/schema.h"
#include "openapi3/testdata_util_test.h"

namespace norq::openapi3 {
namespace {

using testing::ReadTestdata;

TEST(DocumentCodecTest, JSONRoundTripMatchesGolden) {
  T doc;
  base::Error err = doc.UnmarshalJSON(ReadTestdata("petstore.json"));
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(testing::MustMarshal(doc), ReadTestdata("petstore.golden.json"));
}

TEST(DocumentCodecTest, EmptyRootWritesThreeMembers) {
  // info and paths are null pointers and openapi is an empty string, yet they are written because
  // their tags say oas:"always"; the omitempty members are left out.
  EXPECT_EQ(testing::MustMarshal(T()), R"({"info":null,"openapi":"","paths":null})");
}

TEST(DocumentCodecTest, RootKeepsOriginAndCaseVariantsAsExtensions) {
  T doc;
  ASSERT_FALSE(
      doc.UnmarshalJSON(R"({"Info":{"title":"t"},"__origin__":{"a":1},"openapi":"3.1.0"})"));
  ASSERT_TRUE(doc.Info);
  EXPECT_EQ(doc.Info->Title, "t");
  // A key that differs from the fixed one in case alone fills the field and also stays among the
  // extensions.
  EXPECT_TRUE(doc.Extensions.contains("Info"));
  EXPECT_TRUE(doc.Extensions.contains("__origin__"));
  EXPECT_TRUE(doc.IsOpenAPI3_1());
}

TEST(DocumentCodecTest, VersionTests) {
  struct Case {
    std::string openapi;
    bool v30, v31;
    std::string version;
  };
  // The prefix test reads 3 characters, so 3.10.0 counts as 3.1; for "3" substr stops at the end
  // and gives "3".
  for (const Case& c : std::vector<Case>{{"3.10.0", false, true, "3.1"},
                                         {"3.0.3", true, false, "3.0"},
                                         {"3", false, false, "3"},
                                         {"", false, false, ""}}) {
    T doc;
    doc.OpenAPI = c.openapi;
    EXPECT_EQ(doc.IsOpenAPI3_0(), c.v30) << c.openapi;
    EXPECT_EQ(doc.IsOpenAPI3_1(), c.v31) << c.openapi;
    EXPECT_EQ(doc.Version(), c.version) << c.openapi;
  }
}

TEST(DocumentCodecTest, AddOperationCreatesAndReusesPathItem) {
  T doc;
  doc.AddOperation("/a", "GET", reflect::Ptr<Operation>::Make());
  doc.AddOperation("/a", "POST", reflect::Ptr<Operation>::Make());
  ASSERT_TRUE(doc.Paths);
  EXPECT_EQ(doc.Paths->Len(), 1u);
  auto item = doc.Paths->Value("/a");
  EXPECT_TRUE(item->Get);
  EXPECT_TRUE(item->Post);
  EXPECT_THROW(doc.AddOperation("/b", "get", nullptr), std::invalid_argument);
  // The item for /b was stored before the method was rejected.
  EXPECT_TRUE(doc.Paths->Value("/b"));
}

}  // namespace
}  // namespace norq::openapi3
