/*
 * Checks how JSON settings are read into typed fields, which messages wrong types give, and how a
 * whole table of stores is decoded. The decoder tests open a literal document and then read
 * members into variables whose starting values reveal an unwanted write.
 */
#include "kv/settings_decoder.h"

#include <gtest/gtest.h>

#include "kv/store_config.h"

namespace norq::kv {
namespace {

TEST(SettingsDecoder, MatchesGoUnmarshal) {
  SettingsDecoder d;
  ASSERT_FALSE(SettingsDecoder::Open(
      R"({"Prefix":"APP_","uppercase":true,"n":null,"count":3,"extra":{"x":1},
          "data":{"a":"1","b":null}})",
      "env.Config", &d));
  // The "keep" value would be lost if null were treated as an empty string. The member "extra" is
  // never read and must cause no error.
  std::string prefix, untouched = "keep";
  bool upper = false;
  int64_t count = 0;
  std::map<std::string, std::string> data;
  EXPECT_FALSE(d.String("prefix", &prefix));
  EXPECT_EQ(prefix, "APP_");  // matched ignoring case
  EXPECT_FALSE(d.Bool("uppercase", &upper));
  EXPECT_TRUE(upper);
  EXPECT_FALSE(d.String("n", &untouched));
  EXPECT_EQ(untouched, "keep");  // null leaves the field
  EXPECT_FALSE(d.Int("count", &count));
  EXPECT_EQ(count, 3);
  EXPECT_FALSE(d.StringMap("data", &data));
  EXPECT_EQ(data, (std::map<std::string, std::string>{{"a", "1"}}));
}

TEST(SettingsDecoder, TypeErrors) {
  struct Case {
    const char* raw;
    const char* message;
  } cases[] = {
      {R"({"prefix":1})", "json: cannot unmarshal number into Go struct field Config.prefix of type string"},
      {R"({"uppercase":"yes"})", "json: cannot unmarshal string into Go struct field Config.uppercase of type bool"},
      {R"({"count":1.5})", "json: cannot unmarshal number 1.5 into Go struct field Config.count of type int"},
      {"[]", "json: cannot unmarshal array into Go value of type env.Config"},
      {"{", "unexpected end of JSON input"},
  };
  for (const Case& c : cases) {
    SettingsDecoder d;
    base::Error err = SettingsDecoder::Open(c.raw, "env.Config", &d);
    // When opening succeeds, the readers run until the first error, which each such row triggers
    // with its single member. Absent members succeed without writing, so b and n may stay
    // uninitialised because nothing reads them.
    if (!err) {
      std::string s;
      bool b;
      int64_t n;
      err = d.String("prefix", &s);
      if (!err) err = d.Bool("uppercase", &b);
      if (!err) err = d.Int("count", &n);
    }
    EXPECT_EQ(err.Message(), c.message) << c.raw;
  }
}

TEST(Stores, Decode) {
  Stores stores;
  // Blank text means no stores and is not an error.
  EXPECT_FALSE(stores.Decode("  \n"));
  EXPECT_TRUE(stores.map.empty());
  ASSERT_FALSE(stores.Decode(
      R"({"vault":{"type":"hashicorp_vault","required":true,"config":{"token":"t", "b": [1]}},
          "env":{"type":"env"}})"));
  ASSERT_EQ(stores.map.size(), 2u);
  EXPECT_EQ(stores.map["vault"].Type, "hashicorp_vault");
  EXPECT_TRUE(stores.map["vault"].Required);
  // The config is kept as JSON text with its members sorted and spaces removed; a store without
  // one has an empty string.
  EXPECT_EQ(stores.map["vault"].Config, R"({"b":[1],"token":"t"})");
  EXPECT_EQ(stores.map["env"].Config, "");
  EXPECT_FALSE(stores.map["env"].Required);
  // The table must be an object, and "required" must be a real boolean.
  EXPECT_TRUE(stores.Decode("[1]"));
  EXPECT_TRUE(stores.Decode(R"({"x":{"required":"no"}})"));
}

}  // namespace
}  // namespace norq::kv
