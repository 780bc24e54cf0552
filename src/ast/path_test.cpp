/*
 * Checks the text and JSON forms of paths and path items, including the exact error messages.
 * UserPath supplies a path that mixes both item kinds. The parsing test reuses one item across
 * calls, so its later checks depend on what earlier calls left in it.
 */
#include "ast/path.h"

#include <gtest/gtest.h>

namespace norq::ast {
namespace {

Path UserPath() {
  return Path{PathItem{FieldName, 0, "user"}, PathItem{ArrayIndex, 0, ""},
              PathItem{FieldName, 0, "name"}};
}

TEST(PathTest, TextForms) {
  EXPECT_EQ(UserPath().String(), "[user,0,name]");
  EXPECT_EQ(UserPath().DotDelimitedString(), "user.0.name");
  EXPECT_EQ((Path{PathItem{FieldName, 0, ""}}.String()), "[query]");
  EXPECT_EQ(Path{}.DotDelimitedString(), "");
  // The unknown item prints as nothing, yet its comma remains.
  EXPECT_EQ((Path{PathItem{UnknownPathKind, 0, ""}, PathItem{ArrayIndex, 2, ""}}.String()), "[,2]");
}

// Changes one value at a time in a fresh copy, so each failure has a single cause.
TEST(PathTest, EqualsComparesFieldNameOfEveryKind) {
  EXPECT_TRUE(UserPath().Equals(UserPath()));
  Path other = UserPath();
  // Item 1 is an index, but its field name still takes part in the comparison.
  other[1].FieldName = "x";
  EXPECT_FALSE(UserPath().Equals(other));
  other = UserPath();
  other[1].ArrayIndex = 1;
  EXPECT_FALSE(UserPath().Equals(other));
  EXPECT_FALSE(UserPath().Equals(Path{}));
}

TEST(PathTest, MarshalJSON) {
  struct Case {
    PathItem item;
    std::string want;
    bool fails;
  };
  const Case cases[] = {
      {{FieldName, 0, "user"}, "\"user\"", false},
      {{ArrayIndex, 12, ""}, "12", false},
      {{ArrayIndex, -3, ""}, "-3", false},
      // Escaped so that the result stays JSON.
      {{FieldName, 0, "a\"b\\c\nd"}, "\"a\\\"b\\\\c\\nd\"", false},
      {{UnknownPathKind, 0, ""}, "", true},
  };
  for (const Case& c : cases) {
    std::string out;
    base::Error err = c.item.MarshalJSON(&out);
    // The failing case checks only the message; the others check the text.
    if (c.fails) {
      EXPECT_EQ(err.Message(), "cannot marshal unknown PathKind");
    } else {
      EXPECT_FALSE(err) << c.want;
      EXPECT_EQ(out, c.want);
    }
  }
}

TEST(PathTest, UnmarshalJSON) {
  PathItem item;
  EXPECT_FALSE(item.UnmarshalJSON("7"));
  EXPECT_EQ(item.Kind, ArrayIndex);
  EXPECT_EQ(item.ArrayIndex, 7);
  // The input holds a backslash followed by n, and both characters are kept: escapes are not
  // decoded.
  EXPECT_FALSE(item.UnmarshalJSON("\"na\\nme\""));
  EXPECT_EQ(item.Kind, FieldName);
  EXPECT_EQ(item.FieldName, "na\\nme");
  // The 7 from the first call remains, as parsing a name does not touch the index.
  EXPECT_EQ(item.ArrayIndex, 7);

  struct Bad {
    std::string data;
    std::string message;
  };
  // The first number is one above the largest signed 32-bit value; the others are not numbers, and
  // null gets no special treatment.
  const Bad bad[] = {
      {"2147483648", "strconv.ParseInt: parsing \"2147483648\": value out of range"},
      {"word", "strconv.ParseInt: parsing \"word\": invalid syntax"},
      {"null", "strconv.ParseInt: parsing \"null\": invalid syntax"},
  };
  for (const Bad& b : bad) {
    // Starts with values unlike the defaults, so that a partial write on error would show.
    PathItem unchanged{FieldName, 1, "keep"};
    EXPECT_EQ(unchanged.UnmarshalJSON(b.data).Message(), b.message);
    EXPECT_EQ(unchanged.Kind, FieldName);
    EXPECT_EQ(unchanged.ArrayIndex, 1);
  }
  EXPECT_EQ(item.UnmarshalJSON({}, true).Message(), "data must not be nil");
  EXPECT_TRUE(item.UnmarshalJSON(""));
  // A single quote character is an error, not an empty name.
  EXPECT_TRUE(item.UnmarshalJSON("\""));
  // The smallest signed 32-bit value is still accepted.
  EXPECT_FALSE(item.UnmarshalJSON("-2147483648"));
  EXPECT_EQ(item.ArrayIndex, -2147483648LL);
}

TEST(ByteSliceTest, MarshalJSONQuotesAndEscapes) {
  EXPECT_EQ(ByteSliceMarshalJSON(""), "\"\"");
  EXPECT_EQ(ByteSliceMarshalJSON("name"), "\"name\"");
  EXPECT_EQ(ByteSliceMarshalJSON("a\"b"), "\"a\\\"b\"");
  // The explicit length covers tab, carriage return, byte 1 and "<", which needs no escape.
  EXPECT_EQ(ByteSliceMarshalJSON(std::string("\t\r\x01<", 4)), "\"\\t\\r\\u0001<\"");
}

}  // namespace
}  // namespace norq::ast
