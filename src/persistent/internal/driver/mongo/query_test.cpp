/*
 * Pins the translation rules by building small filters and sort texts and inspecting the dynamic
 * type and value of what comes out, with no server involved. Pointers from As and Get are asserted
 * non-null where a wrong type is the likely failure, and they point into the output document, so
 * each is fetched again after out is reassigned.
 */
#include "persistent/internal/driver/mongo/query.h"

#include <gtest/gtest.h>

#include "encoding/bson/primitive.h"
#include "persistent/model/object_id.h"

namespace norq::persistent::internal::driver::mongo {
namespace {

using model::Any;
using model::DBM;

TEST(BuildQuery, ReservedKeysAndIdentifierLists) {
  const std::string hex = "5e0b1f2a3c4d5e6f70819203";
  DBM q{{"_sort", Any("-a")},
        {"_limit", Any(1)},
        {"_offset", Any(2)},
        {"_collection", Any("c")},
        {"_date_sharding", Any("x")},
        {"_count", Any(true)},
        {"_id", Any(reflect::Slice<std::string>{hex, "abc"})}};
  DBM out = buildQuery(q);
  // Five of the seven keys are reserved. "_count" stays although it starts with an underscore,
  // because reserved keys are matched by exact name.
  EXPECT_EQ(out.size(), 2u);
  EXPECT_TRUE(out.contains("_count"));
  const DBM* in = out.Get("_id")->As<DBM>();
  ASSERT_NE(in, nullptr);
  const auto* ids = in->Get("$in")->As<reflect::Dynamic::List>();
  ASSERT_NE(ids, nullptr);
  // "abc" is not a hexadecimal identifier, so it is dropped from the list without failing the
  // query.
  ASSERT_EQ(ids->size(), 1u);
  EXPECT_EQ((*ids)[0].As<model::ObjectID>()->Hex(), hex);

  // Only non-hex texts: an empty membership list, which matches nothing.
  out = buildQuery(DBM{{"_id", Any(reflect::Slice<std::string>{"abc"})}});
  ids = out.Get("_id")->As<DBM>()->Get("$in")->As<reflect::Dynamic::List>();
  ASSERT_NE(ids, nullptr);
  EXPECT_TRUE(ids->empty());
  EXPECT_FALSE(ids->IsNil());
}

TEST(BuildQuery, OperatorDocuments) {
  DBM out = buildQuery(DBM{{"name", Any(DBM{{"$i", Any("a.b")}})}});
  const auto* re = out.Get("name")->As<encoding::bson::Regex>();
  ASSERT_NE(re, nullptr);
  // The dot is quoted first and the anchors are added afterwards, so "^" and "$" keep their
  // regular expression meaning.
  EXPECT_EQ(re->Pattern, "^a\\.b$");
  EXPECT_EQ(re->Options, "i");

  out = buildQuery(DBM{{"name", Any(DBM{{"$text", Any("a+b")}})}});
  const DBM* doc = out.Get("name")->As<DBM>();
  ASSERT_NE(doc, nullptr);
  // No anchors here, unlike "$i": the pattern may match anywhere in the value.
  EXPECT_EQ(doc->Get("$regex")->As<encoding::bson::Regex>()->Pattern, "a\\+b");

  // A non-text $i is skipped; other operators pass as written.
  out = buildQuery(DBM{{"n", Any(DBM{{"$i", Any(1)}, {"$gt", Any(2)}})}});
  doc = out.Get("n")->As<DBM>();
  ASSERT_NE(doc, nullptr);
  // Holds in either iteration order, since a skipped "$i" leaves the condition gathered so far
  // untouched.
  EXPECT_EQ(doc->size(), 1u);
  EXPECT_TRUE(doc->contains("$gt"));

  // $or keeps its list; other lists become $in.
  out = buildQuery(DBM{{"$or", Any(reflect::Slice<DBM>{DBM{{"a", Any(1)}}})},
                       {"tags", Any(reflect::Slice<std::string>{"x"})}});
  // The list must keep its own type, Slice<DBM>, which shows that it was copied and not rebuilt.
  EXPECT_NE(out.Get("$or")->As<reflect::Slice<DBM>>(), nullptr);
  EXPECT_TRUE(out.Get("tags")->As<DBM>()->contains("$in"));
}

TEST(QuoteMeta, EscapesEveryMetacharacter) {
  // Raw strings keep the backslashes literal: each of the 14 metacharacters gains one, and the
  // plain "x" none.
  EXPECT_EQ(QuoteMeta(R"(\.+*?()|[]{}^$x)"), R"(\\\.\+\*\?\(\)\|\[\]\{\}\^\$x)");
}

TEST(BuildLimitQuery, SortTexts) {
  struct Case {
    const char* in;
    const char* field;
    reflect::GoInt dir;  // 0: the textScore form
  };
  // "-$natural" starts with a sign, so its "$" is never taken for a kind prefix. "$a:" has nothing
  // after the colon and remains a field name, while a lone "-" leaves an empty field name with
  // direction -1.
  const Case cases[] = {
      {"a", "a", 1},
      {"+a", "a", 1},
      {"-a", "a", -1},
      {"-$natural", "$natural", -1},
      {"$textScore:score", "score", 0},
      {"$other:x", "x", 1},
      {"$a:", "$a:", 1},
      {"-", "", -1},
  };
  for (const Case& c : cases) {
    DBM s = buildLimitQuery(c.in);
    ASSERT_EQ(s.size(), 1u) << c.in;
    const reflect::Dynamic* v = s.Get(c.field);
    ASSERT_NE(v, nullptr) << c.in;
    if (c.dir == 0) {
      EXPECT_EQ(*v->As<DBM>()->Get("$meta")->As<std::string>(), "textScore") << c.in;
    } else {
      EXPECT_EQ(*v->As<reflect::GoInt>(), c.dir) << c.in;
    }
  }
  // Kept out of the table because the loop expects exactly one key per result.
  EXPECT_TRUE(buildLimitQuery("").empty());
}

TEST(PlainInt, OnlyGoIntCounts) {
  long long n = 0;
  EXPECT_TRUE(PlainInt(DBM{{"_limit", Any(3)}}, "_limit", &n));
  EXPECT_EQ(n, 3);
  // The same number in another type is refused, be it int64_t, int32_t or double: the check is on
  // the held type, not on the value.
  EXPECT_FALSE(PlainInt(DBM{{"_limit", Any(int64_t(3))}}, "_limit", &n));
  EXPECT_FALSE(PlainInt(DBM{{"_limit", reflect::Dynamic::Of(int32_t(3))}}, "_limit", &n));
  EXPECT_FALSE(PlainInt(DBM{{"_limit", Any(3.0)}}, "_limit", &n));
}

}  // namespace
}  // namespace norq::persistent::internal::driver::mongo
