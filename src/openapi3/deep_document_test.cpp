// Documents whose references chain or nest far deeper than a request
// task's stack allows a plain recursion: each walk of the library over them
// runs on a task-sized stack and ends with its error (IsEmpty with its
// answer) instead of overflowing the stack.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/context.h"
#include "openapi3/internalize.h"
#include "openapi3/loader.h"
#include "openapi3/schema.h"
#include "runtime/testing_task_stack.h"

namespace norq::openapi3 {
namespace {

using runtime::testing::RunOnTaskStack;
using ::testing::EndsWith;
using ::testing::MatchesRegex;

// Enough for resolving the deep documents below in one piece.
constexpr std::size_t kLargeStackBytes = 64 << 20;

enum class Shape {
  kChain,   // S<i> is a reference to S<i+1>
  kNested,  // S<i> has a property whose schema is a reference to S<i+1>
};

// A document whose component schemas S0 .. S<n> lead from each to the
// next; S<n> is last.
std::string DeepDocument(int n, Shape shape, const std::string& last = R"({"type":"string"})") {
  std::string doc = R"({"openapi":"3.0.3","info":{"title":"deep","version":"1"},"paths":{},)"
                    R"("components":{"schemas":{)";
  for (int i = 0; i < n; ++i) {
    const std::string next = R"({"$ref":"#/components/schemas/S)" + std::to_string(i + 1) + "\"}";
    doc += "\"S" + std::to_string(i) + "\":";
    doc += shape == Shape::kChain ? next : R"({"properties":{"next":)" + next + "}}";
    doc += ",";
  }
  doc += "\"S" + std::to_string(n) + "\":" + last + "}}}";
  return doc;
}

base::Error LoadOnTaskStack(const std::string& text, reflect::Ptr<T>* doc) {
  base::Error err;
  EXPECT_TRUE(RunOnTaskStack([&] { err = Loader().LoadFromData(text, doc); }));
  return err;
}

reflect::Ptr<T> LoadOnLargeStack(const std::string& text) {
  reflect::Ptr<T> doc;
  base::Error err;
  EXPECT_TRUE(RunOnTaskStack([&] { err = Loader().LoadFromData(text, &doc); }, kLargeStackBytes));
  EXPECT_FALSE(err) << err.Message();
  return doc;
}

// The schema of the entry name of m, null when there is none.
const Schema* Entry(const Schemas& m, const std::string& name) {
  auto it = m.find(name);
  return it == m.end() || !it->second ? nullptr : it->second->Value.get();
}

const Schema* Component(const T& doc, const std::string& name) {
  return Entry(doc.Components->Schemas, name);
}

TEST(DeepDocumentTest, ResolutionEndsWithAnErrorNamingTheReference) {
  for (Shape shape : {Shape::kChain, Shape::kNested}) {
    reflect::Ptr<T> doc;
    base::Error err = LoadOnTaskStack(DeepDocument(3000, shape), &doc);
    EXPECT_THAT(err.Message(),
                MatchesRegex(R"(error resolving reference "#/components/schemas/S[0-9]+": )"
                             "references nested too deeply to resolve"));
    EXPECT_FALSE(doc);
  }
}

TEST(DeepDocumentTest, OrdinaryDepthsResolveOnATaskStack) {
  reflect::Ptr<T> chain;
  ASSERT_FALSE(LoadOnTaskStack(DeepDocument(40, Shape::kChain), &chain));
  EXPECT_EQ(Component(*chain, "S0"), Component(*chain, "S40"));

  reflect::Ptr<T> nested;
  ASSERT_FALSE(LoadOnTaskStack(DeepDocument(40, Shape::kNested), &nested));
  const Schema* s = Component(*nested, "S0");
  for (int i = 1; i <= 40 && s; ++i) s = Entry(s->Properties, "next");
  EXPECT_EQ(s, Component(*nested, "S40"));
}

TEST(DeepDocumentTest, WellFormednessEndsWithAnError) {
  reflect::Ptr<T> doc = LoadOnLargeStack(DeepDocument(2000, Shape::kNested));
  ASSERT_TRUE(doc);
  base::Error err;
  ASSERT_TRUE(RunOnTaskStack([&] { err = doc->Validate(base::Background()); }));
  EXPECT_THAT(err.Message(), EndsWith("schema nested too deeply to validate"));
}

// IsEmpty cannot fail: it walks the schemas without recursing and answers
// for the whole depth.
TEST(DeepDocumentTest, IsEmptyAnswersForTheWholeDepth) {
  struct Case {
    std::string last;
    bool empty;
  };
  for (const Case& c : {Case{"{}", true}, Case{R"({"format":"date"})", false}}) {
    reflect::Ptr<T> doc = LoadOnLargeStack(DeepDocument(2000, Shape::kNested, c.last));
    ASSERT_TRUE(doc);
    bool empty = !c.empty;
    ASSERT_TRUE(RunOnTaskStack([&] { empty = Component(*doc, "S0")->IsEmpty(); }));
    EXPECT_EQ(empty, c.empty) << c.last;
  }
}

TEST(DeepDocumentTest, InternalizationEndsWithAnError) {
  // A callback whose operation holds a reference to the callback itself:
  // its walk would never end.
  const std::string cyclic = R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{},
    "components":{"callbacks":{"cb":{"{$request.body#/url}":{"post":{
      "responses":{"200":{"description":"ok"}},
      "callbacks":{"again":{"$ref":"#/components/callbacks/cb"}}}}}}}})";
  for (const std::string& text : {DeepDocument(2000, Shape::kNested), cyclic}) {
    reflect::Ptr<T> doc = LoadOnLargeStack(text);
    ASSERT_TRUE(doc);
    base::Error err;
    ASSERT_TRUE(RunOnTaskStack([&] { err = InternalizeRefs(*doc, base::Background()); }));
    EXPECT_EQ(err.Message(), "references nested too deeply to internalize");
  }
}

}  // namespace
}  // namespace norq::openapi3
