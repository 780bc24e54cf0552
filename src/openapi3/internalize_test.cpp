/*
 * Checks InternalizeRefs on documents built by hand, without the loader. RefAt makes a reference
 * with a chosen text and recorded location, DocAnswering places it as the response schema of one
 * GET operation, and the tests run the pass and then read the same reference again, since it is
 * changed in place. The names DefaultRefNameResolver gives are checked first, apart from any
 * document walk.
 */
#include "openapi3/internalize.h"

#include <gtest/gtest.h>

#include "openapi3/media_type.h"
#include "openapi3/response.h"
#include "openapi3/schema.h"
#include "openapi3/testdata_util_test.h"

namespace norq::openapi3 {
namespace {

// An empty location leaves the path unrecorded, which makes a reference the default resolver
// refuses. The default value is a fresh Schema on each call, so two references share a schema only
// when the test passes one.
reflect::Ptr<SchemaRef> RefAt(const std::string& text, const std::string& location,
                              reflect::Ptr<Schema> value = reflect::Ptr<Schema>::Make()) {
  auto r = reflect::Ptr<SchemaRef>::Make();
  r->Ref = text;
  r->Value = std::move(value);
  if (!location.empty()) r->setRefPath(testing::MustParseURI(location));
  return r;
}

TEST(InternalizeTest, DefaultNames) {
  struct Case {
    std::string docLocation, refLocation, want;
  };
  // Worked through: the shared directory /specs is cut, so models/pet.beta.json loses both
  // extensions and becomes models_pet. In paths/~1pets the slash and the tilde each become "_",
  // giving paths__1pets. The cut is a plain prefix match, so /specs2/x.yaml leaves 2/x. The two
  // bytes of the accented letter give one "_", and the next one is the joint with A.
  for (const Case& c : std::vector<Case>{
           {"/specs/openapi.yaml", "/specs/common.yaml#/components/schemas/Pet", "common_Pet"},
           {"/specs/openapi.yaml", "/specs/models/pet.beta.json", "models_pet"},
           {"/specs/openapi.yaml", "/specs/openapi.yaml#/paths/~1pets", "paths__1pets"},
           {"", "other.yaml#/Pet", "other_Pet"},
           {"/specs/openapi.yaml", "/specs2/x.yaml", "2_x"},
           {"", "dir/caf\xc3\xa9.yaml#/A", "dir_caf__A"},
       }) {
    T doc;
    if (!c.docLocation.empty()) doc.url = testing::MustParseURI(c.docLocation);
    std::string name;
    // The text is the same for each case, so the differing names can come only from the location.
    ASSERT_FALSE(DefaultRefNameResolver(doc, *RefAt("x.yaml#/y", c.refLocation), &name));
    EXPECT_EQ(name, c.want) << c.refLocation;
  }
  // A reference without a recorded location is an error, not a crash.
  std::string name;
  base::Error err = DefaultRefNameResolver(T(), *RefAt("x.yaml", ""), &name);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "unable to resolve reference to name");

  EXPECT_EQ(cutDirectories("/a/b/", "/a/"), std::make_pair(std::string("/b"), true));
  EXPECT_EQ(cutDirectories("/x", ""), std::make_pair(std::string("/x"), false));
}

// A document with GET /a answering the given schema reference.
T DocAnswering(const reflect::Ptr<SchemaRef>& schema) {
  T doc;
  doc.url = testing::MustParseURI("/specs/openapi.yaml");
  auto mt = reflect::Ptr<MediaType>::Make();
  mt->Schema = schema;
  auto resp = reflect::Ptr<Response>::Make();
  resp->Description = reflect::Ptr<std::string>::Make("ok");
  resp->Content["application/json"] = mt;
  auto op = reflect::Ptr<Operation>::Make();
  op->AddResponse(200, resp);
  doc.AddOperation("/a", "GET", op);
  return doc;
}

TEST(InternalizeTest, ExternalReferencesBecomeComponents) {
  auto pet = reflect::Ptr<Schema>::Make();
  // A local reference inside the other file names that file's components.
  auto owner = RefAt("#/components/schemas/Owner", "/specs/common.yaml#/components/schemas/Owner");
  pet->Properties["owner"] = owner;
  // pet contains itself, so the run has to notice a schema it has already visited in order to end.
  pet->Properties["self"] = Schema::NewRef(pet);
  auto ref = RefAt("common.yaml#/components/schemas/Pet",
                   "/specs/common.yaml#/components/schemas/Pet", pet);
  T doc = DocAnswering(ref);
  ASSERT_FALSE(InternalizeRefs(doc, base::Background()));
  EXPECT_EQ(ref->Ref, "#/components/schemas/common_Pet");
  ASSERT_TRUE(doc.Components);
  EXPECT_EQ(doc.Components->Schemas.find("common_Pet")->second->Value, pet);
  EXPECT_EQ(owner->Ref, "#/components/schemas/common_Owner");
  EXPECT_TRUE(doc.Components->Schemas.contains("common_Owner"));
  // Breaks the cycle pet forms with itself through "self".
  pet->Properties.clear();
}

TEST(InternalizeTest, ExistingNamesAndRootComponents) {
  // A root component reached by another file's path keeps its name; the
  // existing entry stays.
  auto existing = reflect::Ptr<Schema>::Make();
  auto ref =
      RefAt("openapi.yaml#/components/schemas/Pet", "/specs/openapi.yaml#/components/schemas/Pet");
  T doc = DocAnswering(ref);
  doc.Components = reflect::Ptr<Components>::Make();
  // An entry with neither text nor location holds its schema inline.
  doc.Components->Schemas["Pet"] = RefAt("", "", existing);
  ASSERT_FALSE(InternalizeRefs(doc, base::Background()));
  EXPECT_EQ(ref->Ref, "#/components/schemas/Pet");
  EXPECT_EQ(doc.Components->Schemas.find("Pet")->second->Value, existing);

  // A local component reference in the root document stays as it is.
  auto local = RefAt("#/components/schemas/Pet", "/specs/openapi.yaml#/components/schemas/Pet");
  T same = DocAnswering(local);
  ASSERT_FALSE(InternalizeRefs(same, base::Background()));
  EXPECT_EQ(local->Ref, "#/components/schemas/Pet");
  // No entry was needed, so the run did not create Components either.
  EXPECT_FALSE(same.Components);

  // A reference the resolver cannot name is left alone and reported.
  auto unnamed = RefAt("x.yaml", "");
  T broken = DocAnswering(unnamed);
  EXPECT_EQ(InternalizeRefs(broken, base::Background()).Message(),
            "unable to resolve reference to name");
  EXPECT_EQ(unnamed->Ref, "x.yaml");
}

}  // namespace
}  // namespace norq::openapi3
