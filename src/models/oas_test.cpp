#include "models/oas.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "gateway/apidef/oas/oas.h"
#include "gateway/apidef/oas/old_oas.h"
#include "models/api_definition.h"
#include "models/testing_values_test.h"

namespace norq::models {
namespace {

using persistent::model::ObjectIDHex;
using testing::JSONOf;

OAS Read(std::string_view text) {
  OAS oas;
  EXPECT_FALSE(oas.UnmarshalJSON(text)) << text;
  return oas;
}

// What gateways receive: the model's writer with the gateway extension
// typed (record order, unknown keys gone), "info" and "paths" always, an
// empty externalDocs and license left out; other extensions as read.
TEST(OAS, WrittenByTheModelWithTheExtensionTyped) {
  const OAS oas =
      Read(R"({"x-vorl-streaming":{"z":1,"a":{"k":"v"}},"openapi":"3.0.3","externalDocs":{},)"
           R"("info":{"title":"t","version":"1","license":{"name":""}},)"
           R"("x-vorl-api-gateway":{"server":{"listenPath":{"value":"/p/","strip":true}},)"
           R"("info":{"name":"n","unknown":1,"state":{"active":true}}}})");
  ASSERT_NE(oas.GetVorlExtension(), nullptr);
  EXPECT_EQ(oas.GetVorlExtension()->Info.Name, "n");
  EXPECT_EQ(JSONOf(oas),
            R"({"info":{"title":"t","version":"1"},"openapi":"3.0.3","paths":null,)"
            R"("x-vorl-api-gateway":{"info":{"name":"n","state":{"active":true}},)"
            R"("upstream":{"url":""},"server":{"listenPath":{"value":"/p/","strip":true}}},)"
            R"("x-vorl-streaming":{"a":{"k":"v"},"z":1}})");
}

TEST(OAS, NoDocumentAndUnreadableText) {
  for (const char* text : {"null", "{}", " { \n} "}) {
    OAS oas = Read(R"({"openapi":"3.0.3"})");
    ASSERT_FALSE(oas.UnmarshalJSON(text)) << text;
    EXPECT_FALSE(oas.Document()) << text;
    EXPECT_EQ(oas.GetVorlExtension(), nullptr);
    EXPECT_EQ(JSONOf(oas), "null");
  }
  EXPECT_TRUE(OAS().UnmarshalJSON("[1]"));
  EXPECT_TRUE(OAS().UnmarshalJSON(R"({"openapi":)"));
}

// Entries that are absent, null or not an object have no typed extension,
// and so are the older form that the stores convert. The changed copy is
// written as a document read with that dbId is.
TEST(OAS, ExtensionDBIDWrittenIntoACopy) {
  struct Case {
    const char* doc;
    bool set;
    const char* want_info;  // the written extension's info; "" without one
    const char* same_as;    // a document written as the changed copy is
  };
  const Case cases[] = {
      {R"({"openapi":"3.0.3"})", false, "", ""},
      {R"({"x-vorl-api-gateway":null})", false, "", ""},
      {R"({"x-vorl-api-gateway":"text"})", false, "", ""},
      {R"({"x-vorl-api-gateway":{}})", true,
       R"({"dbId":"0123456789abcdef01234567","name":"","state":{"active":false}})",
       R"({"x-vorl-api-gateway":{"info":{"dbId":"0123456789abcdef01234567"}}})"},
      {R"({"x-a":[1],"x-vorl-api-gateway":{"info":{"dbId":"65f0a1b2c3d4e5f601234567","name":"n"}},)"
       R"("x-z":{"k":"v"},"openapi":"3.0.3","paths":{"/p":{}}})",
       true, R"({"dbId":"0123456789abcdef01234567","name":"n","state":{"active":false}})",
       R"({"x-a":[1],"x-vorl-api-gateway":{"info":{"dbId":"0123456789abcdef01234567","name":"n"}},)"
       R"("x-z":{"k":"v"},"openapi":"3.0.3","paths":{"/p":{}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    OAS oas = Read(c.doc);
    const OAS other = oas;  // shares the document
    const std::string before = JSONOf(other);
    EXPECT_EQ(oas.SetVorlExtensionDBID(ObjectIDHex("0123456789abcdef01234567")), c.set);
    EXPECT_EQ(oas.GetVorlExtension() != nullptr, c.set);
    if (c.set) {
      EXPECT_NE(oas.Document(), other.Document());
      EXPECT_NE(JSONOf(oas).find(std::string(R"("x-vorl-api-gateway":{"info":)") + c.want_info),
                std::string::npos)
          << JSONOf(oas);
      EXPECT_EQ(JSONOf(oas), JSONOf(Read(c.same_as)));
    } else {
      EXPECT_EQ(oas.Document(), other.Document());
    }
    EXPECT_EQ(JSONOf(other), before);
  }
  OAS cleared = Read(R"({"x-vorl-api-gateway":{"info":{"dbId":"65f0a1b2c3d4e5f601234567"}}})");
  EXPECT_TRUE(cleared.SetVorlExtensionDBID({}));
  EXPECT_EQ(cleared.GetVorlExtension()->Info.DBID, persistent::model::ObjectID());
  EXPECT_EQ(JSONOf(cleared).find("dbId"), std::string::npos);
}

TEST(OAS, BSONRoundTripKeepsTheDocument) {
  const OAS oas = Read(
      R"({"openapi":"3.0.3","info":{"title":"t","version":"1"},"paths":{},)"
      R"("x-other":{"n":3,"f":1.5,"l":[true,null]},"x-vorl-api-gateway":{"info":{"name":"n"}}})");
  uint8_t type = 0;
  std::string data;
  ASSERT_FALSE(oas.MarshalBSONValue(&type, &data));
  OAS back;
  ASSERT_FALSE(back.UnmarshalBSONValue(type, data));
  EXPECT_EQ(JSONOf(back), JSONOf(oas));
  EXPECT_NE(back.GetVorlExtension(), nullptr);
  EXPECT_TRUE(back.UnmarshalBSONValue(0x02, data));

  ASSERT_FALSE(OAS().MarshalBSONValue(&type, &data));
  ASSERT_FALSE(back.UnmarshalBSONValue(type, data));
  EXPECT_FALSE(back.Document());
}

// The older form converts through the model: written out, loaded again
// with its references resolved, the extension typed.
TEST(OldOAS, ConvertsToAPreparedCurrentDocument) {
  OldOAS old;
  ASSERT_FALSE(old.UnmarshalJSON(
      R"({"openapi":"3.0.3","info":{"title":"old","version":"1"},"paths":{"/a":{"get":{"responses":)"
      R"({"200":{"$ref":"#/components/responses/ok"}}}}},"components":{"responses":{"ok":)"
      R"({"description":"fine"}}},"x-vorl-api-gateway":{"info":{"name":"old"}}})"));
  OAS converted;
  ASSERT_FALSE(old.ConvertToNewerOAS(&converted));
  ASSERT_NE(converted.GetVorlExtension(), nullptr);
  EXPECT_EQ(converted.GetVorlExtension()->Info.Name, "old");
  OASDocument written;
  ASSERT_FALSE(written.UnmarshalJSON(JSONOf(converted)));
  const auto& op = written.Paths->Find("/a")->Get;
  ASSERT_TRUE(op);
  EXPECT_EQ(op->Responses->Status(200)->Ref, "#/components/responses/ok");

  OldOAS external;
  ASSERT_FALSE(
      external.UnmarshalJSON(R"({"openapi":"3.0.3","paths":{"/a":{"$ref":"other.yaml#/a"}}})"));
  base::Error err = external.ConvertToNewerOAS(&converted);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), R"(encountered disallowed external reference: "other.yaml#/a")");
  EXPECT_TRUE(OldOAS().ConvertToNewerOAS(&converted));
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
    r.OASDoc = testing::StoredDocument();
    return r;
  };
  APIDefinition seed = make();
  ASSERT_FALSE(seed.PopulateOAS(cache));
  const std::string seed_json = JSONOf(*seed.OAS);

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
  EXPECT_EQ(JSONOf(*seed.OAS), seed_json);
}

}  // namespace
}  // namespace norq::models
