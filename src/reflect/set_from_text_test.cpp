/*
 * Checks SetFromText through a described record, Values, whose fields cover the scalar, pointer,
 * self-decoding, list and map forms. The Set helper looks a field up by name and passes its type
 * and address on, so the tests also go through the record's description. Separate tests cover
 * accepted syntax, reuse of a pointer's target, blank texts under both BlankMap options, and exact
 * error messages.
 */
#include "reflect/set_from_text.h"

#include <gtest/gtest.h>

#include <string>

#include "base/duration.h"
#include "reflect/reflect.h"

namespace norq::settext {

// A type that reads its own text, marking it to show that it was called.
struct Shouted {
  // Ends in "!" after a decode, so "hey!" proves that UnmarshalText ran and the text was not
  // simply stored.
  std::string text;
  base::Error UnmarshalText(std::string_view t) {
    if (t == "bad") return base::New("no shouting");
    text = std::string(t) + "!";
    return {};
  }
};
NORQ_RECORD(Shouted, "settext", (text, ""));

// Any is here for the failure test only: its interface kind has no text form and has to be
// refused.
struct Values {
  bool Flag = false;
  int8_t Small = 0;
  reflect::GoInt Int = 0;
  uint16_t Port = 0;
  float Ratio = 0;
  double Weight = 0;
  base::Duration Wait;
  std::string Name;
  reflect::Bytes Raw;
  reflect::Ptr<reflect::GoInt> Limit;
  Shouted Loud;
  reflect::Slice<reflect::GoInt> Counts;
  reflect::Slice<Shouted> Louds;
  reflect::Map<std::string, reflect::GoInt> Weights;
  reflect::Dynamic Any;
};
NORQ_RECORD(Values, "settext", (Flag, ""), (Small, ""), (Int, ""), (Port, ""), (Ratio, ""),
            (Weight, ""), (Wait, ""), (Name, ""), (Raw, ""), (Limit, ""), (Loud, ""), (Counts, ""),
            (Louds, ""), (Weights, ""), (Any, ""));

namespace {

using reflect::BlankMap;
using reflect::SetFromText;
using reflect::TypeOf;

// The field must be one named in the record's description, because FieldByName returns null for
// other names. A true result means failure, hence the ASSERT_FALSE around successful calls.
base::Error Set(Values* v, const char* field, std::string_view text,
                reflect::TextOptions options = {}) {
  const reflect::Field* f = TypeOf<Values>().FieldByName(field);
  return SetFromText(f->Type(), f->Address(v), text, options);
}

TEST(SetFromTextTest, EachKindReadsGoSyntax) {
  Values v;
  ASSERT_FALSE(Set(&v, "Flag", "T"));
  // The lowest int8, -128, written in hexadecimal to try sign, prefix and range limit together.
  ASSERT_FALSE(Set(&v, "Small", "-0x80"));
  ASSERT_FALSE(Set(&v, "Int", "0o17"));
  ASSERT_FALSE(Set(&v, "Port", "0b101"));
  ASSERT_FALSE(Set(&v, "Ratio", "1.5e3"));
  // A hexadecimal float: 1 times 2 to the power -2, which is 0.25.
  ASSERT_FALSE(Set(&v, "Weight", "0x1p-2"));
  ASSERT_FALSE(Set(&v, "Wait", "1h30m"));
  ASSERT_FALSE(Set(&v, "Name", " as it stands "));
  // Bytes keep the comma, unlike the lists below, which split at it.
  ASSERT_FALSE(Set(&v, "Raw", "a,b"));
  ASSERT_FALSE(Set(&v, "Limit", "7"));
  ASSERT_FALSE(Set(&v, "Loud", "hey"));
  // Each item picks its own base: decimal 1, hexadecimal 2, and 03 read as octal because of its
  // leading 0.
  ASSERT_FALSE(Set(&v, "Counts", "1,0x2,03"));
  ASSERT_FALSE(Set(&v, "Louds", "a,b"));
  ASSERT_FALSE(Set(&v, "Weights", "a:1,b:2,a:3"));
  EXPECT_TRUE(v.Flag);
  EXPECT_EQ(v.Small, -128);
  EXPECT_EQ(v.Int, 15);
  EXPECT_EQ(v.Port, 5);
  EXPECT_EQ(v.Ratio, 1500.0f);
  EXPECT_EQ(v.Weight, 0.25);
  // 1h30m is 3600 + 1800 = 5400 seconds, scaled here to nanoseconds.
  EXPECT_EQ(v.Wait, base::Duration(5400) * base::kSecond.Nanoseconds());
  EXPECT_EQ(v.Name, " as it stands ");
  EXPECT_EQ(v.Raw.str(), "a,b");
  ASSERT_NE(v.Limit.get(), nullptr);
  EXPECT_EQ(*v.Limit, 7);
  EXPECT_EQ(v.Loud.text, "hey!");
  EXPECT_EQ(v.Counts, (reflect::Slice<reflect::GoInt>{1, 2, 3}));
  ASSERT_EQ(v.Louds.size(), 2u);
  EXPECT_EQ(v.Louds[1].text, "b!");
  ASSERT_EQ(v.Weights.size(), 2u);
  EXPECT_EQ(v.Weights.Items().at("a"), 3) << "a repeated key keeps its last value";
}

// A set pointer is written through, not replaced.
TEST(SetFromTextTest, PointerKeepsItsTarget) {
  Values v;
  v.Limit = reflect::Ptr<reflect::GoInt>::Make(1);
  // Comparing the address as well as the number tells writing through the pointer from allocating
  // a new target.
  const reflect::GoInt* before = v.Limit.get();
  ASSERT_FALSE(Set(&v, "Limit", "2"));
  EXPECT_EQ(v.Limit.get(), before);
  EXPECT_EQ(*v.Limit, 2);
}

TEST(SetFromTextTest, BlankListsAndMaps) {
  struct Case {
    const char* text;
    BlankMap blank_map;
    const char* map_error;  // empty: the map comes out empty
  } cases[] = {
      {"", BlankMap::kEmpty, ""},
      {"", BlankMap::kItem, ""},
      {" \t\u00a0", BlankMap::kEmpty, ""},
      {" \t\u00a0", BlankMap::kItem, "invalid map item: \" \\t\\u00a0\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Values v;
    // Both containers start with content, so the checks below show that old items are dropped and
    // not merely that nothing was added.
    v.Counts = {9};
    v.Weights.Items()["x"] = 1;
    // Passes the option to a list as well, to show that blank_map makes no difference there.
    ASSERT_FALSE(Set(&v, "Counts", c.text, {c.blank_map}));
    EXPECT_FALSE(v.Counts.IsNil());
    EXPECT_TRUE(v.Counts.empty());
    base::Error err = Set(&v, "Weights", c.text, {c.blank_map});
    EXPECT_EQ(err ? err.Message() : "", c.map_error);
    // Holds for the failing case too, since the map is emptied before its first item is examined.
    EXPECT_FALSE(v.Weights.IsNil());
    EXPECT_EQ(v.Weights.size(), 0u);
  }
}

TEST(SetFromTextTest, Failures) {
  // The limits are tight where it matters: 128 is one past the int8 maximum of 127, and 1e39 would
  // fit a double but exceeds a 32-bit float's roughly 3.4e38. In "1,,2" the empty middle item is
  // what fails.
  struct Case {
    const char* field;
    const char* text;
    const char* error;
  } cases[] = {
      {"Flag", "yes", "strconv.ParseBool: parsing \"yes\": invalid syntax"},
      {"Small", "128", "strconv.ParseInt: parsing \"128\": value out of range"},
      {"Port", "-1", "strconv.ParseUint: parsing \"-1\": invalid syntax"},
      {"Ratio", "1e39", "strconv.ParseFloat: parsing \"1e39\": value out of range"},
      {"Wait", "5", "time: missing unit in duration \"5\""},
      {"Loud", "bad", "no shouting"},
      {"Counts", "1,,2", "strconv.ParseInt: parsing \"\": invalid syntax"},
      {"Weights", "a:1,b", "invalid map item: \"b\""},
      {"Weights", "a:1:2", "invalid map item: \"a:1:2\""},
      {"Weights", "a:x", "strconv.ParseInt: parsing \"x\": invalid syntax"},
      {"Any", "1", "unsupported type interface {}"},
  };
  for (const auto& c : cases) {
    // A fresh record per case, because a failed call may leave its field partly set.
    Values v;
    base::Error err = Set(&v, c.field, c.text);
    ASSERT_TRUE(err) << c.field << " " << c.text;
    EXPECT_EQ(err.Message(), c.error) << c.field;
  }
}

}  // namespace
}  // namespace norq::settext
