// The identifier rule, the text forms that "$or" and "$in" bind, the LIKE
// escaping of "$text" operands and the choice of day tables.
#include "persistent/internal/driver/postgres/query_values.h"

#include <gtest/gtest.h>

#include "persistent/internal/driver/postgres/query_translate.h"
#include "persistent/model/object_id.h"

namespace norq::persistent::internal::driver::postgres {
namespace {

using model::Any;

// The refused names cover an empty one, a leading digit, punctuation, a space and a letter outside
// ASCII. The error must repeat the name unchanged.
TEST(PgQueryValues, IdentifierRule) {
  struct Case {
    const char* name;
    const char* quoted;  // null: refused
  };
  const Case cases[] = {
      {"org_id", "\"org_id\""}, {"_id", "\"_id\""}, {"A1", "\"A1\""},
      {"1a", nullptr},          {"", nullptr},      {"meta.org", nullptr},
      {"a\"b", nullptr},        {"a b", nullptr},   {"x;DROP TABLE t", nullptr},
      {"é", nullptr},           {"a-b", nullptr},
  };
  for (const Case& c : cases) {
    std::string got;
    base::Error err = sanitizeIdentifier(c.name, &got);
    if (c.quoted == nullptr) {
      ASSERT_TRUE(err) << c.name;
      EXPECT_EQ(err.Message(), std::string("invalid identifier: ") + c.name);
    } else {
      ASSERT_FALSE(err) << c.name;
      EXPECT_EQ(got, c.quoted);
    }
  }
  // A catalogue name with a quote and a hyphen is accepted, though sanitizeIdentifier would refuse
  // it.
  EXPECT_EQ(quoteCatalogName("we\"ird-Name"), "\"we\"\"ird-Name\"");
}

// The identifier is given in upper case and must come out in lower case, and text must pass
// through unchanged.
TEST(PgQueryValues, TextForms) {
  const model::ObjectID id = model::ObjectIDHex("5F0A1B2C3D4E5F6071829304");
  const std::pair<reflect::Dynamic, std::string> cases[] = {
      {Any(id), "5f0a1b2c3d4e5f6071829304"},
      {Any(42), "42"},
      {Any(int64_t(-7)), "-7"},
      {Any(1.5), "1.5"},
      {Any(true), "true"},
      {Any("as is"), "as is"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(valueText(v), want);
}

// The number 3 fits every integer type here, yet only the plain int is recognised: the type
// decides, not the value.
TEST(PgQueryValues, PlainIntegersAndLists) {
  EXPECT_NE(asPlainInt(Any(3)), nullptr);
  EXPECT_EQ(asPlainInt(Any(int64_t(3))), nullptr);
  EXPECT_EQ(asPlainInt(reflect::Dynamic::Of<int32_t>(3)), nullptr);

  std::vector<reflect::Dynamic> items;
  ASSERT_TRUE(listElements(Any(reflect::Slice<std::string>{"a", "b"}), &items));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(*items[1].As<std::string>(), "b");
  // The vector still holds two items from the call before; a size of 2 rather than 4 shows that it
  // is cleared first.
  ASSERT_TRUE(listElements(Any(reflect::Dynamic::List{Any(1), Any("x")}), &items));
  EXPECT_EQ(items.size(), 2u);
  EXPECT_FALSE(listElements(Any("abc"), &items));
  EXPECT_FALSE(listElements(reflect::Dynamic(), &items));
}

// The literals double each backslash for C++, so the third case turns one backslash into two.
TEST(PgQueryValues, LikeEscapesItsWildcards) {
  EXPECT_EQ(escapeLike("b_c"), "b\\_c");
  EXPECT_EQ(escapeLike("100%"), "100\\%");
  EXPECT_EQ(escapeLike("a\\b"), "a\\\\b");
  EXPECT_EQ(escapeLike("plain"), "plain");
}

TEST(PgQueryValues, DayTablesBetweenBothBounds) {
  // Refused are days outside the range, a day one digit short or ending in a letter, a longer
  // name, another base and the bare base.
  const std::vector<std::string> catalogue = {
      "t_20240202", "t_20240130", "t_20240131", "t_20240203", "t_2024020", "t_extra_20240201",
      "t_20240201", "tx20240201", "s_20240201", "t_2024020x", "t"};
  // The result keeps catalogue order, so 20240202 stands first. tx20240201 passes because any
  // separator character is accepted.
  EXPECT_EQ(shardTables(catalogue, "t", "20240131", "20240202"),
            (std::vector<std::string>{"t_20240202", "t_20240131", "t_20240201", "tx20240201"}));
  // A LIKE wildcard in the base name matches other names in the
  // catalogue; they are still not day tables of this base.
  EXPECT_EQ(shardTables({"aXb_20240201", "a_b_20240201"}, "a_b", "20240101", "20240301"),
            std::vector<std::string>{"a_b_20240201"});
}

}  // namespace
}  // namespace norq::persistent::internal::driver::postgres
