#include "models/oas.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "encoding/json/encode.h"
#include "models/api_definition.h"
#include "models/testing_values_test.h"

namespace norq::models {
namespace {

using persistent::model::ObjectIDHex;
using reflect::Dynamic;
using testing::Obj;
using testing::Str;

using testing::JSONOf;

TEST(OAS, JSONKeepsNumberTextAndSortsKeys) {
  OAS oas;
  ASSERT_FALSE(oas.UnmarshalJSON(R"({"b":1.50,"a":{"z":9007199254740993,"y":[1e3,null]}})"));
  EXPECT_EQ(JSONOf(oas), R"({"a":{"y":[1e3,null],"z":9007199254740993},"b":1.50})");
  EXPECT_EQ(JSONOf(OAS()), "{}");
  EXPECT_TRUE(OAS().UnmarshalJSON("[1]"));
}

TEST(OAS, JSONDropsEmptyExternalDocsAndLicenseWithoutChangingTheTree) {
  OAS oas;
  ASSERT_FALSE(oas.UnmarshalJSON(
      R"({"externalDocs":{},"info":{"license":{},"title":"t"},"tags":[{"externalDocs":{}}]})"));
  EXPECT_EQ(JSONOf(oas), R"({"info":{"title":"t"},"tags":[{"externalDocs":{}}]})");
  std::string tree;
  ASSERT_FALSE(encoding::json::Marshal(*oas.Document(), &tree));
  EXPECT_EQ(
      tree,
      R"({"externalDocs":{},"info":{"license":{},"title":"t"},"tags":[{"externalDocs":{}}]})");

  OAS kept;
  ASSERT_FALSE(
      kept.UnmarshalJSON(R"({"externalDocs":{"url":"u"},"info":{"license":{"name":"n"}}})"));
  EXPECT_EQ(JSONOf(kept), R"({"externalDocs":{"url":"u"},"info":{"license":{"name":"n"}}})");
}

TEST(OAS, ExtensionDBIDWrittenByCopy) {
  struct Case {
    const char* doc;
    bool set;
    const char* want;
  };
  const Case cases[] = {
      {R"({"openapi":"3"})", false, R"({"openapi":"3"})"},
      {R"({"x-vorl-api-gateway":"text"})", false, R"({"x-vorl-api-gateway":"text"})"},
      {R"({"x-vorl-api-gateway":{}})", true,
       R"({"x-vorl-api-gateway":{"info":{"dbId":"0123456789abcdef01234567"}}})"},
      {R"({"x-vorl-api-gateway":{"info":{"dbId":"old","name":"n"},"server":{}}})", true,
       R"({"x-vorl-api-gateway":{"info":{"dbId":"0123456789abcdef01234567","name":"n"},"server":{}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    OAS oas;
    ASSERT_FALSE(oas.UnmarshalJSON(c.doc));
    const auto original = oas.Document();
    const OAS other = oas;  // shares the tree
    EXPECT_EQ(oas.SetVorlExtensionDBID(ObjectIDHex("0123456789abcdef01234567")), c.set);
    EXPECT_EQ(JSONOf(oas), c.want);
    EXPECT_EQ(JSONOf(other), c.doc);
    EXPECT_EQ(other.Document(), original);
  }
  OAS cleared;
  ASSERT_FALSE(cleared.UnmarshalJSON(R"({"x-vorl-api-gateway":{"info":{"dbId":"x","name":"n"}}})"));
  EXPECT_TRUE(cleared.SetVorlExtensionDBID({}));
  EXPECT_EQ(JSONOf(cleared), R"({"x-vorl-api-gateway":{"info":{"name":"n"}}})");
}

TEST(OAS, BSONRoundTripKeepsTheDocument) {
  OAS oas;
  ASSERT_FALSE(oas.UnmarshalJSON(R"({"a":{"n":3,"f":1.5,"s":"x","l":[true,null]}})"));
  uint8_t type = 0;
  std::string data;
  ASSERT_FALSE(oas.MarshalBSONValue(&type, &data));
  OAS back;
  ASSERT_FALSE(back.UnmarshalBSONValue(type, data));
  EXPECT_EQ(JSONOf(back), R"({"a":{"f":1.5,"l":[true,null],"n":3,"s":"x"}})");
  EXPECT_TRUE(back.UnmarshalBSONValue(0x02, data));
}

// Records that took one cached document from the parse cache are written
// and encoded on several threads at once; none may see another's change.
// Run under ThreadSanitizer to see the accesses themselves.
TEST(OAS, SharedCachedDocumentIsNeverWritten) {
  OASCache cache(kOASCacheLifetime, base::Duration(0));
  auto make = [] {
    APIDefinition r = testing::FullAPIRecord();
    r.APIDefinition.IsOAS = true;
    r.OAS = nullptr;
    r.OASDoc = persistent::model::DBM(*testing::Document());
    return r;
  };
  APIDefinition seed = make();
  ASSERT_FALSE(seed.PopulateOAS(cache));
  std::string seed_json;
  ASSERT_FALSE(seed.OAS->MarshalJSON(&seed_json));

  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::vector<int> ok(kThreads, 0);  // not vector<bool>: its bits share words
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      bool good = true;
      for (int i = 0; i < 50; ++i) {
        APIDefinition r = make();
        if (r.PopulateOAS(cache)) good = false;
        if (r.OAS->Document() != seed.OAS->Document()) good = false;
        std::string before;
        if (r.OAS->MarshalJSON(&before) || before != seed_json) good = false;
        r.SetObjectID(persistent::model::NewObjectID());
        std::string after;
        if (r.OAS->MarshalJSON(&after) || after == seed_json) good = false;
        if (r.OAS->GetVorlExtension() == nullptr) good = false;
      }
      ok[t] = good ? 1 : 0;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(ok[t]) << "thread " << t;
  std::string end_json;
  ASSERT_FALSE(seed.OAS->MarshalJSON(&end_json));
  EXPECT_EQ(end_json, seed_json);
}

}  // namespace
}  // namespace norq::models
