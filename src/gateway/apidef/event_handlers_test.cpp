/*
 * Checks how free-form handler settings become typed records through Scan, and how Cast turns a
 * record back into a map. The inputs are Dynamic objects shaped like decoded JSON, and the error
 * texts are compared word for word.
 */
#include "gateway/apidef/event_handlers.h"

#include <gtest/gtest.h>

#include <string>

#include "gateway/apidef/cast.h"
#include "reflect/dynamic.h"

namespace norq::gateway::apidef {
namespace {

using reflect::Dynamic;

Dynamic Object(Dynamic::Object o) { return Dynamic::Of(std::move(o)); }

TEST(HandlerConfScanTest, FillsFromAMapMatchingKeysInAnyCase) {
  LogEventHandlerConf conf;
  ASSERT_FALSE(conf.Scan(
      Object({{"disabled", Dynamic::Of(true)}, {"prefix", Dynamic::Of(std::string("api"))}})));
  EXPECT_TRUE(conf.Disabled);
  EXPECT_EQ(conf.Prefix, "api");

  // The field's JSON name is "prefix"; the key "Prefix" still reaches it.
  LogEventHandlerConf folded;
  ASSERT_FALSE(folded.Scan(Object({{"Prefix", Dynamic::Of(std::string("p"))}})));
  EXPECT_EQ(folded.Prefix, "p");
}

TEST(HandlerConfScanTest, ReplacesTheWholeRecord) {
  WebHookHandlerConf conf;
  // Name and EventTimeout are set beforehand and absent from the input, so they show that Scan
  // resets fields instead of merging. The "unknown" key is ignored without an error.
  conf.Name = "old";
  conf.EventTimeout = 9;
  ASSERT_FALSE(conf.Scan(Object({{"method", Dynamic::Of(std::string("POST"))},
                                 {"header_map", Object({{"X-A", Dynamic::Of(std::string("1"))}})},
                                 {"unknown", Dynamic::Of(1.0)}})));
  EXPECT_EQ(conf.Method, "POST");
  EXPECT_EQ(conf.HeaderList.Items().at("X-A"), "1");
  EXPECT_EQ(conf.Name, "");
  EXPECT_EQ(conf.EventTimeout, 0);
}

TEST(HandlerConfScanTest, AWrongTypeFailsAndLeavesTheRecordAsItWas) {
  LogEventHandlerConf conf;
  conf.Prefix = "kept";
  base::Error err = conf.Scan(Object({{"prefix", Dynamic::Of(5.0)}}));
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(),
            "json: cannot unmarshal number into Go struct field LogEventHandlerConf.prefix of type "
            "string");
  EXPECT_EQ(conf.Prefix, "kept");

  // The "name" value is valid by itself, but the bad "disabled" value rejects the whole input, so
  // MethodName is not half updated.
  JSVMEventHandlerConf js;
  js.MethodName = "kept";
  EXPECT_TRUE(js.Scan(Object(
      {{"disabled", Dynamic::Of(std::string("yes"))}, {"name", Dynamic::Of(std::string("new"))}})));
  EXPECT_EQ(js.MethodName, "kept");
}

TEST(CastTest, ToAMapOfAnyGivesTheObjectAndFailsForOtherJSON) {
  WebHookHandlerConf conf;
  conf.ID = "h1";
  auto [m, err] = Cast<reflect::Map<std::string, Dynamic>>(conf);
  ASSERT_FALSE(err);
  ASSERT_TRUE(m);
  // None of the eight JSON fields has omitempty, so the unset ones appear too.
  EXPECT_EQ(m->size(), 8u);
  EXPECT_EQ(*m->Items().at("id").As<std::string>(), "h1");
  // The int64 field comes back as a double, the type that JSON numbers take in a Dynamic.
  EXPECT_EQ(*m->Items().at("event_timeout").As<double>(), 0.0);

  // Plain text becomes a JSON string, which cannot fill a map, so the result pointer is null.
  auto [none, text_err] = Cast<reflect::Map<std::string, Dynamic>>(std::string("abc"));
  EXPECT_FALSE(none);
  EXPECT_EQ(text_err.Message(),
            "json: cannot unmarshal string into Go value of type map[string]interface {}");
}

}  // namespace
}  // namespace norq::gateway::apidef
