/*
 * Exercises loading from text through to resolved references, mostly with small inline documents
 * and a few test data files. Resolution is judged by comparing pointers as well as contents, since
 * a reference must share its target rather than hold an equal copy. Failing documents are checked
 * by their error text. The remaining tests cover memory bounds, release of cyclic documents, reuse
 * of one loader and the chaining of readers.
 */
#include "openapi3/loader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "encoding/json/canonical.h"
#include "openapi3/schema.h"
#include "openapi3/testdata_util_test.h"

namespace norq::openapi3 {
namespace {

using testing::ReadTestdata;

// Uses a new Loader for each call, so no state passes between documents, and external references
// stay refused by default.
base::Error Load(std::string_view data, reflect::Ptr<T>* doc) {
  Loader l;
  return l.LoadFromData(data, doc);
}

// Both formats must produce the same marshalled text, which ties the YAML conversion to the JSON
// result.
TEST(LoaderTest, JSONAndYAMLGiveTheSameGolden) {
  for (const char* name : {"petstore.json", "petstore.yaml"}) {
    reflect::Ptr<T> doc;
    base::Error err = Load(ReadTestdata(name), &doc);
    ASSERT_FALSE(err) << name << ": " << err.Message();
    EXPECT_EQ(testing::MustMarshal(*doc), ReadTestdata("petstore.golden.json")) << name;
  }
}

// The stores hand the loader the compact text that writing the stored
// document out gives (keys in order, no white space): every level of it is
// then read from the text as it stands rather than from written-out parts,
// and must still give Go's model.
TEST(LoaderTest, CanonicalTextGivesTheSameGolden) {
  std::string canonical;
  ASSERT_TRUE(encoding::json::AppendCanonical(ReadTestdata("petstore.json"), &canonical));
  // Confirms the input really is in canonical form; otherwise the load below would pass without
  // testing what it is meant to.
  ASSERT_TRUE(encoding::json::IsCanonical(canonical));
  reflect::Ptr<T> doc;
  base::Error err = Load(canonical, &doc);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(testing::MustMarshal(*doc), ReadTestdata("petstore.golden.json"));
}

TEST(LoaderTest, ResolvesLocalReferencesSharingTargets) {
  reflect::Ptr<T> doc;
  ASSERT_FALSE(Load(ReadTestdata("petstore.json"), &doc));
  auto pet = doc->Components->Schemas["Pet"];
  ASSERT_TRUE(pet->Value);
  // The recursive property holds the very schema that contains it.
  EXPECT_EQ(pet->Value->Properties["parent"]->Value.get(), pet->Value.get());
  auto item = doc->Paths->Value("/pets/{petId}");
  auto param = item->Parameters[0];
  ASSERT_TRUE(param->Value);
  // Equal addresses prove that the path's parameter and the component are one object. The fragment
  // checked next is stored without its '#'.
  EXPECT_EQ(param->Value.get(), doc->Components->Parameters["PetId"]->Value.get());
  EXPECT_EQ(param->RefPath()->Fragment, "/components/parameters/PetId");
  auto def = item->Get->Responses->Value("default");
  EXPECT_EQ(def->Value->Description ? *def->Value->Description : "", "err");
}

// C reaches A through another reference, D, so the whole chain must collapse to A's schema. E
// points at property b inside A, which is itself a reference, and so must end at B's schema. A and
// B refer to each other, which also shows that resolution ends on a cycle.
TEST(LoaderTest, MutualRecursionAndChains) {
  reflect::Ptr<T> doc;
  base::Error err = Load(R"({"openapi":"3.0.0","components":{"schemas":{
      "A":{"properties":{"b":{"$ref":"#/components/schemas/B"}}},
      "B":{"properties":{"a":{"$ref":"#/components/schemas/A"}}},
      "C":{"$ref":"#/components/schemas/D"},
      "D":{"$ref":"#/components/schemas/A"},
      "E":{"items":{"$ref":"#/components/schemas/A/properties/b"}}}}})",
                         &doc);
  ASSERT_FALSE(err) << err.Message();
  auto& s = doc->Components->Schemas;
  EXPECT_EQ(s["A"]->Value->Properties["b"]->Value.get(), s["B"]->Value.get());
  EXPECT_EQ(s["B"]->Value->Properties["a"]->Value.get(), s["A"]->Value.get());
  EXPECT_EQ(s["C"]->Value.get(), s["A"]->Value.get());
  EXPECT_EQ(s["E"]->Value->Items->Value.get(), s["B"]->Value.get());
}

TEST(LoaderTest, ReferenceErrors) {
  struct Case {
    std::string doc, err;
  };
  // The text stops inside "schemas", after A and a comma. Each case adds B and closes the open
  // braces itself: "}}}}" ends B, schemas, components and the document. Cases that add an
  // extension close fewer braces first, to place it at the level they want.
  const std::string head = R"({"openapi":"3.0.0","components":{"schemas":{"A":{"type":"string"},)";
  // The cases cover a missing key, a malformed fragment, refused external files, failed steps
  // through structs and lists, and targets of the wrong type. A has no enum, so index 3 is out of
  // bounds, while "x" fails earlier because it is not a number. The last few fail for reasons
  // other than a missing target: a parameter with both schema and content, a null schema and a bad
  // percent escape.
  for (const Case& c : std::vector<Case>{
           {head + R"("B":{"$ref":"#/components/schemas/Nope"}}}})",
            R"(failed to resolve "Nope" in fragment in URI: "#/components/schemas/Nope": )"
            R"(map key "Nope" not found)"},
           {head + R"("B":{"$ref":"#components"}}}})",
            R"(expected fragment prefix '#/' in URI "#components")"},
           {head + R"("B":{"$ref":"other.yaml#/A"}}}})",
            R"(encountered disallowed external reference: "other.yaml#/A")"},
           {head + R"("B":{"$ref":"other.yaml"}}}})",
            R"(encountered disallowed external reference: "other.yaml")"},
           {head + R"("B":{"$ref":"#/components/schemas/A/nope"}}}})",
            R"(failed to resolve "nope" in fragment in URI: "#/components/schemas/A/nope": )"
            R"(struct field "nope" not found)"},
           {head + R"("B":{"$ref":"#/components/schemas/A/enum/x"}}}})",
            R"(failed to resolve "x" in fragment in URI: "#/components/schemas/A/enum/x": )"
            R"(strconv.ParseUint: parsing "x": invalid syntax)"},
           {head + R"("B":{"$ref":"#/components/schemas/A/enum/3"}},"x-l":[1]}})",
            R"(failed to resolve "3" in fragment in URI: "#/components/schemas/A/enum/3": )"
            R"(slice index out of bounds)"},
           {head + R"("B":{"$ref":"#/x-n"}}},"x-n":null})",
            R"(failed to resolve "x-n" in fragment in URI: "#/x-n")"},
           {head + R"("B":{"$ref":"#/x-l"}}},"x-l":[1]})",
            R"(bad data in "#/x-l" (expecting ref to schema object))"},
           {head + R"("B":{"$ref":"#/info/title"}}},"info":{"title":"t"}})",
            R"(bad data in "#/info/title" (expecting ref to schema object))"},
           {head + R"("B":{"$ref":"#/externalDocs/url"}}}})",
            R"(failed to resolve "url" in fragment in URI: "#/externalDocs/url": )"
            R"(not a map, slice nor struct)"},
           {R"({"components":{"parameters":{"P":{"name":"p","in":"query","schema":{},)"
            R"("content":{}}}}})",
            "cannot contain both schema and content in a parameter"},
           {R"({"components":{"schemas":{"L":{"allOf":[null]}}}})",
            "invalid schema: value MUST be an object"},
           {R"({"components":{"schemas":{"B":{"$ref":"#/%zz"}}}})",
            R"(cannot parse reference: "#/%zz": parse "#/%zz": invalid URL escape "%zz")"},
       }) {
    // Declared inside the loop so that each case starts with a null pointer, which must still be
    // null after the failure.
    reflect::Ptr<T> doc;
    base::Error err = Load(c.doc, &doc);
    ASSERT_TRUE(err) << c.doc;
    EXPECT_EQ(err.Message(), c.err) << c.doc;
    EXPECT_FALSE(doc);
  }
}

// "~1" is the JSON pointer escape for '/', so "#/paths/~1a" names the path "/a". S points at an
// extension, which has no schema type of its own until the reference asks for one.
TEST(LoaderTest, ExtensionObjectTargetAndPathItemReferences) {
  reflect::Ptr<T> doc;
  base::Error err = Load(R"({"openapi":"3.0.0","x-s":{"type":"integer"},
      "components":{"schemas":{"S":{"$ref":"#/x-s"}}},
      "paths":{"/a":{"get":{"summary":"g"}},
               "/b":{"$ref":"#/paths/~1a"},
               "/c":{"$ref":"#/paths/~1a","summary":"kept"}}})",
                         &doc);
  ASSERT_FALSE(err) << err.Message();
  auto s = doc->Components->Schemas["S"];
  ASSERT_TRUE(s->Value);
  EXPECT_TRUE(s->Value->Type->Is("integer"));
  auto b = doc->Paths->Value("/b");
  // The path item keeps its reference text while also sharing the target's operation.
  EXPECT_EQ(b->Ref, "#/paths/~1a");
  ASSERT_TRUE(b->Get);
  EXPECT_EQ(b->Get.get(), doc->Paths->Value("/a")->Get.get());
  // "/c" has a summary beside its reference, and in that case the target's operation is not taken
  // over.
  EXPECT_FALSE(doc->Paths->Value("/c")->Get);
  EXPECT_EQ(testing::MustMarshal(*doc).find("\"summary\":\"g\"") != std::string::npos, true);
}

// A callback whose path item refers to the path around it: callers read
// the same operation through both, and the document is freed whole once
// dropped.
TEST(LoaderTest, CallbackReferringToItsOwnPathIsFreed) {
  const std::string get = R"({"responses":{},"callbacks":{"cb":{"{$request.body#/url}":)"
                          R"({"$ref":"#/paths/~1b"}}}})";
  // The first document meets the cycle directly at "/b". The second adds "/a", whose reference
  // leads to the same operation.
  for (const std::string& paths : {
           R"({"/b":{"get":)" + get + "}}",
           R"({"/a":{"$ref":"#/paths/~1b"},"/b":{"get":)" + get + "}}",
       }) {
    reflect::Ptr<T> doc;
    ASSERT_FALSE(Load(R"({"openapi":"3.0.0","paths":)" + paths + "}", &doc)) << paths;
    // A copy of the pointer, so the operation outlives the document and its owners can be counted
    // at the end.
    const auto op = doc->Paths->Value("/b")->Get;
    auto item = op->Callbacks["cb"]->Value->Value("{$request.body#/url}");
    EXPECT_EQ(item->Ref, "#/paths/~1b");
    EXPECT_EQ(item->Get.get(), op.get()) << paths;
    // Only the second document has "/a"; for the first, the lookup gives null and the check is
    // skipped.
    if (auto a = doc->Paths->Value("/a")) {
      EXPECT_EQ(a->Get.get(), op.get());
    }
    // item shares the operation too, so it must be dropped along with the document before
    // counting. A cycle of owning pointers would leave the count above 1.
    item = nullptr;
    doc = nullptr;
    // Nothing but this test holds the operation any more.
    EXPECT_EQ(op.Shared().use_count(), 1) << paths;
  }
}

// "#/nowhere" has no target, so the load could not succeed if webhooks were walked. The reference
// in prefixItems does have a target and still stays empty, which shows that it is skipped rather
// than failed.
TEST(LoaderTest, UnwalkedPlacesStayUnresolved) {
  reflect::Ptr<T> doc;
  ASSERT_FALSE(Load(R"({"components":{"schemas":{"A":{"type":"string"},
      "B":{"prefixItems":[{"$ref":"#/components/schemas/A"}]}},
      "links":{"L":{"operationRef":"#/x","server":{"url":"u"}}}},
      "webhooks":{"w":{"get":{"parameters":[{"$ref":"#/nowhere"}]}}}})",
                    &doc));
  EXPECT_FALSE(doc->Components->Schemas["B"]->Value->PrefixItems[0]->Value);
  EXPECT_FALSE(doc->Webhooks["w"]->Get->Parameters[0]->Value);
}

TEST(LoaderTest, DecodingFailures) {
  reflect::Ptr<T> doc;
  // The text is invalid both as JSON and as YAML, so the message must carry both errors.
  base::Error err = Load("{not: [json", &doc);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Message().starts_with("failed to unmarshal data: json error: invalid character"))
      << err.Message();
  EXPECT_NE(err.Message().find(", yaml error: "), std::string::npos);

  // Empty text loads as an empty document, whose info and paths are written as null.
  ASSERT_FALSE(Load("", &doc));
  EXPECT_EQ(testing::MustMarshal(*doc), R"({"info":null,"openapi":"","paths":null})");

  // The YAML key 200 is an integer, but JSON keys are strings, so the response must be found under
  // "200".
  ASSERT_FALSE(
      Load("openapi: 3.0.0\npaths:\n  /a:\n    get:\n      responses:\n        200:\n"
           "          description: ok\n",
           &doc));
  EXPECT_TRUE(doc->Paths->Value("/a")->Get->Responses->Value("200"));
}

// ru_maxrss is counted in KiB on Linux. It is a high-water mark for the whole process and never
// falls, so the difference between two calls is not negative.
size_t PeakRSSKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return size_t(usage.ru_maxrss);
}

// Aliases that expand ten-fold at each of ten levels: 10^10 copies of
// "lol" were the text expanded in full.
TEST(LoaderTest, YAMLAliasesExpandWithinBounds) {
  std::string laughs =
      "openapi: 3.0.0\nx-a0: &a0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  // Each round defines a list of ten aliases to the list before it: "x-a1: &a1 [*a0, *a0, ...]"
  // stands for 100 strings, and x-a2 for 1000. The text itself grows by only one short line per
  // level.
  for (int i = 1; i <= 10; ++i) {
    const std::string prev = "*a" + std::to_string(i - 1);
    laughs += "x-a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int j = 0; j < 10; ++j) laughs += (j ? ", " : "") + prev;
    laughs += "]\n";
  }
  const size_t before = PeakRSSKiB();
  reflect::Ptr<T> doc;
  base::Error err = Load(laughs, &doc);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("yaml error: yaml: document contains excessive aliasing"),
            std::string::npos)
      << err.Message();
  // The limit is 256 << 10 = 262144 KiB, or 256 MiB. Checking memory as well as the error shows
  // that the document is refused before it is expanded in full.
  EXPECT_LT(PeakRSSKiB() - before, size_t(256) << 10);

  // A few aliases, as documents use them to share a block, still load.
  ASSERT_FALSE(
      Load("openapi: 3.0.0\nx-shared: &s {type: string}\n"
           "components:\n  schemas:\n    A: *s\n    B: *s\n",
           &doc));
  EXPECT_TRUE(doc->Components->Schemas["B"]->Value->Type->Is("string"));
}

// The same text is loaded twice through one loader. B must be resolved in the second document as
// well, and to that document's own A, so the two addresses have to differ.
TEST(LoaderTest, EachLoadStartsWithFreshReferenceState) {
  Loader l;
  const std::string text = R"({"components":{"schemas":{"A":{"type":"string"},
      "B":{"$ref":"#/components/schemas/A"}}}})";
  reflect::Ptr<T> first, second;
  ASSERT_FALSE(l.LoadFromData(text, &first));
  ASSERT_FALSE(l.LoadFromData(text, &second));
  EXPECT_TRUE(second->Components->Schemas["B"]->Value);
  EXPECT_NE(first->Components->Schemas["B"]->Value.get(),
            second->Components->Schemas["B"]->Value.get());
}

TEST(LoaderTest, ReaderChain) {
  Loader l;
  URI u;
  std::string out;
  base::Error other = base::New("boom");
  ReadFromURIFunc unsupported = [](Loader&, const URI&, std::string*) {
    return ErrURINotSupported;
  };
  ReadFromURIFunc failing = [other](Loader&, const URI&, std::string*) { return other; };
  // The first reader declines, so the second is asked, and its error comes back as it is. When
  // both decline, the chain declines too, which lets chains be nested.
  EXPECT_TRUE(base::Is(ReadFromURIs({unsupported, failing})(l, u, &out), other));
  EXPECT_TRUE(base::Is(ReadFromURIs({unsupported, unsupported})(l, u, &out), ErrURINotSupported));
}

TEST(LoaderTest, ExternalReferencesThroughAReader) {
  Loader l;
  l.IsExternalRefsAllowed = true;
  int reads = 0;
  // Counts its calls and serves two names from memory, so the test needs neither files nor a
  // network. Another path would be declined and make the load fail.
  l.ReadFromURIFunc = [&reads](Loader&, const URI& u, std::string* out) {
    ++reads;
    if (u.Path == "common.json") {
      *out = R"({"components":{"schemas":{"Id":{"type":"integer"}}}})";
      return base::Error();
    }
    if (u.Path == "name.json") {
      *out = R"({"type":"string"})";
      return base::Error();
    }
    return ErrURINotSupported;
  };
  reflect::Ptr<T> doc;
  // A picks a schema by fragment out of a larger document, while B has no fragment and takes the
  // whole file as its schema. The root was loaded from bytes and has no location, so the reader
  // sees the paths just as they are written.
  base::Error err = l.LoadFromData(R"({"components":{"schemas":{
      "A":{"$ref":"common.json#/components/schemas/Id"},
      "B":{"$ref":"name.json"}}}})",
                                   &doc);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(doc->Components->Schemas["A"]->Value->Type->Is("integer"));
  EXPECT_TRUE(doc->Components->Schemas["B"]->Value->Type->Is("string"));
  // One read for each external file.
  EXPECT_EQ(reads, 2);
}

}  // namespace
}  // namespace norq::openapi3
