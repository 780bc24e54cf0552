/*
 * Pins down how tags are scanned and how values are split, using a table of tag and key pairs for
 * StructTag and a few direct checks for TagValue. The table mixes well-formed tags with broken
 * ones, where the scan has to stop without a value.
 */
#include "reflect/struct_tag.h"

#include <gtest/gtest.h>

namespace norq::reflect {
namespace {

TEST(StructTagTest, LookupFollowsGo) {
  struct Case {
    const char* tag;
    const char* key;
    bool found;
    const char* value;
  };
  const Case cases[] = {
      {R"(json:"api_id,omitempty" bson:"api_id")", "json", true, "api_id,omitempty"},
      {R"(json:"api_id,omitempty" bson:"api_id")", "bson", true, "api_id"},
      {R"(json:"api_id,omitempty" bson:"api_id")", "msgpack", false, ""},
      {R"(velmar:"primaryKey;column:_id")", "velmar", true, "primaryKey;column:_id"},
      {R"(json:"")", "json", true, ""},
      {R"(json:"a\"b")", "json", true, "a\"b"},
      {R"(  json:"x"   yaml:"y")", "yaml", true, "y"},
      {"", "json", false, ""},
      // A malformed pair ends the scan, hiding everything after it.
      {R"(json:x bson:"y")", "bson", false, ""},
      {R"(json: "x")", "json", false, ""},
      {R"(json:"x)", "json", false, ""},
      {R"(jsonx:"a" json:"b")", "json", true, "b"},
  };
  for (const Case& c : cases) {
    StructTag tag(c.tag);
    auto got = tag.Lookup(c.key);
    // Presence is checked apart from the value, because Get returns "" both for an absent key and
    // for json:"".
    EXPECT_EQ(got.has_value(), c.found) << c.tag << " / " << c.key;
    EXPECT_EQ(tag.Get(c.key), c.value) << c.tag << " / " << c.key;
  }
}

TEST(TagValueTest, NameAndOptions) {
  TagValue v("api_id,omitempty,string");
  EXPECT_EQ(v.Name(), "api_id");
  EXPECT_TRUE(v.HasOption("omitempty"));
  EXPECT_TRUE(v.HasOption("string"));
  EXPECT_FALSE(v.HasOption("api_id"));
  // Options match as a whole, so a prefix of "omitempty" does not count.
  EXPECT_FALSE(v.HasOption("omit"));

  TagValue only_opts(",inline");
  EXPECT_EQ(only_opts.Name(), "");
  EXPECT_TRUE(only_opts.HasOption("inline"));

  TagValue dash("-");
  EXPECT_EQ(dash.Name(), "-");
  EXPECT_EQ(dash.Options(), "");
  // With no options text there is nothing to compare, so even an empty option is not found.
  EXPECT_FALSE(TagValue("").HasOption(""));
}

}  // namespace
}  // namespace norq::reflect
