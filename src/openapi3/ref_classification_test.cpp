/*
 * Checks the text predicates one by one, then the full search for a root component. References are
 * built by hand with a text and a location but no value, because classification reads nothing
 * else. That lets a test choose the two independently, as resolution would have recorded them.
 */
#include "openapi3/ref_classification.h"

#include <gtest/gtest.h>

#include "openapi3/schema.h"
#include "openapi3/testdata_util_test.h"

namespace norq::openapi3 {
namespace {

// A reference with the given text and location and no value.
reflect::Ptr<SchemaRef> BareRefAt(const std::string& text, const std::string& location) {
  auto r = reflect::Ptr<SchemaRef>::Make();
  r->Ref = text;
  // An empty location leaves RefPath without a value, the state before resolution.
  if (!location.empty()) r->setRefPath(testing::MustParseURI(location));
  return r;
}

TEST(RefClassificationTest, Predicates) {
  EXPECT_TRUE(isElementReference("a.json#/x"));
  EXPECT_FALSE(isElementReference("a.json"));
  EXPECT_TRUE(isRootComponentReference("a.json#/components/schemas/Pet", "schemas"));
  EXPECT_FALSE(isRootComponentReference("a.json#/components/responses/Pet", "schemas"));
  for (const char* remote : {"a.json", "dir/a.yaml#/x"}) EXPECT_TRUE(isRemoteReference(remote));
  for (const char* local : {"", "#/a", "//host/a", "http://h/a", "https://h/a"}) {
    EXPECT_FALSE(isRemoteReference(local)) << local;
  }
  EXPECT_TRUE(referenceURIMatch(testing::MustParseURI("/d/a.json"),
                                testing::MustParseURI("file:///d/a.json")));
  EXPECT_FALSE(referenceURIMatch(testing::MustParseURI("/d/a.json#/x"),
                                 testing::MustParseURI("/d/a.json#/y")));
}

TEST(RefClassificationTest, ComponentsOfTheRootDocument) {
  T doc;
  doc.url = testing::MustParseURI("/specs/root.json");
  // A reference into the root file by another file's path.
  auto pet = BareRefAt("../specs/root.json#/components/schemas/Pet",
                       "file:///specs/root.json#/components/schemas/Pet");
  EXPECT_EQ(ReferencesComponentInRootDocument(doc, pet.get()),
            std::make_pair(std::string("#/components/schemas/Pet"), true));
  // Without its own location the document is never the target.
  T bytes;
  // With neither a location nor components, both ways of finding a target are closed.
  EXPECT_EQ(ReferencesComponentInRootDocument(bytes, pet.get()).second, false);

  // A root component that stands for a whole other document.
  doc.Components = reflect::Ptr<Components>::Make();
  doc.Components->Schemas["Other"] = BareRefAt("other.json", "/specs/other.json");
  // The text #/x is not remote, so only the recorded location can lead to Other.
  auto other = BareRefAt("#/x", "/specs/other.json");
  EXPECT_EQ(ReferencesComponentInRootDocument(doc, other.get()),
            std::make_pair(std::string("#/components/schemas/Other"), true));
  // The temporary reference lives until the end of the full expression, so the raw pointer is
  // valid during the call.
  EXPECT_EQ(
      ReferencesComponentInRootDocument(doc, BareRefAt("#/x", "/specs/third.json").get()).second,
      false);
  // Empty text marks an inline value, which is rejected before any location is looked at.
  EXPECT_EQ(ReferencesComponentInRootDocument(doc, BareRefAt("", "").get()).second, false);
  EXPECT_EQ(ReferencesComponentInRootDocument(doc, nullptr).second, false);
}

}  // namespace
}  // namespace norq::openapi3
