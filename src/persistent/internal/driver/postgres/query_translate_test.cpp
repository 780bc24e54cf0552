// The SQL that query documents translate into, read from statements that
// run nothing, and the documents the translation refuses.
#include "persistent/internal/driver/postgres/query_translate.h"

#include <gtest/gtest.h>

#include "persistent/internal/driver/postgres/postgres_driver.h"
#include "persistent/internal/driver/postgres/testing_pgquery_test.h"

namespace norq::persistent::internal::driver::postgres {
namespace {

using model::Any;
using model::DBM;
using pgquery_testing::QRow;
using List = reflect::Dynamic::List;

// Runs the translation against a dry-run handle and a driver without options. Date sharding
// therefore stays off unless a test sets both the options and the flag.
class PgTranslateQuery : public ::testing::Test {
 protected:
  // The SELECT that Find runs for q, or the translation's error text.
  std::string Select(const DBM& q) {
    QRow row;
    velmar::DBPtr stmt;
    // Each stage marks its failures with its own prefix, so a single expected string can stand for
    // SQL, a refused document or a failing Find.
    if (base::Error err = d_.translateQuery(db_->Table("t"), q, model::DBObject(&row), &stmt)) {
      return "error: " + err.Message();
    }
    reflect::Slice<QRow> rows;
    velmar::DBPtr tx = stmt->Find(velmar::clause::Value(reflect::Dynamic::Of(rows)));
    if (tx->Error) return "find: " + tx->Error.Message();
    return pgquery_testing::Explained(tx);
  }

  velmar::DBPtr db_ = pgquery_testing::DryRunHandle();
  driver d_;
};

// Whole statements are compared, so the order of conditions is fixed as well as their content.
// Equalities close the WHERE clause because the translation adds them after its walk over the
// keys. Quoting shows the binding: 18 under "$gt" stays a number, while 1 inside "$or" or "$in"
// appears as '1'.
TEST_F(PgTranslateQuery, Conditions) {
  const model::ObjectID id = model::ObjectIDHex("5f0a1b2c3d4e5f6071829304");
  const model::ObjectID id2 = model::ObjectIDHex("5f0a1b2c3d4e5f6071829305");
  // Several cases expect no WHERE clause at all: empty text, an "$or" that is empty or not a list,
  // and operators the translation does not know.
  const std::pair<DBM, const char*> cases[] = {
      {DBM{{"name", Any("")}}, R"(SELECT * FROM "t")"},
      {DBM{{"_id", Any(id)}}, R"(SELECT * FROM "t" WHERE "id" = '5f0a1b2c3d4e5f6071829304')"},
      {DBM{{"meta.org", Any("o1")}}, R"(SELECT * FROM "t" WHERE "meta_org" = 'o1')"},
      {DBM{{"age", Any(DBM{{"$gt", Any(18)}, {"$lt", Any(65)}})}},
       R"(SELECT * FROM "t" WHERE "age" > 18 AND "age" < 65)"},
      {DBM{{"age", Any(DBM{{"$gte", Any(1)}, {"$lte", Any(2)}, {"$ne", Any(3)}})}},
       R"(SELECT * FROM "t" WHERE "age" >= 1 AND "age" <= 2 AND NOT ("age" = 3))"},
      {DBM{{"$or",
            Any(reflect::Slice<DBM>{DBM{{"a", Any(1)}, {"b", Any(2)}}, DBM{{"c", Any(3)}}, DBM{}})},
           {"d", Any(4)}},
       R"(SELECT * FROM "t" WHERE ((("a" = '1' AND "b" = '2') OR "c" = '3')) AND "d" = 4)"},
      {DBM{{"$or", Any(List{Any(DBM{{"_id", Any(id)}})})}},
       R"(SELECT * FROM "t" WHERE ("id" = '5f0a1b2c3d4e5f6071829304'))"},
      {DBM{{"$or", Any(List{})}}, R"(SELECT * FROM "t")"},
      {DBM{{"$or", Any("x")}}, R"(SELECT * FROM "t")"},
      {DBM{{"k", Any(DBM{{"$in", Any(List{})}})}}, R"(SELECT * FROM "t" WHERE "k" IN (NULL))"},
      {DBM{{"_id", Any(DBM{{"$in", Any(reflect::Slice<model::ObjectID>{id, id2})}})}},
       R"(SELECT * FROM "t" WHERE "id" IN ('5f0a1b2c3d4e5f6071829304','5f0a1b2c3d4e5f6071829305'))"},
      {DBM{{"n", Any(DBM{{"$in", Any(List{Any(1), Any(true)})}})}},
       R"(SELECT * FROM "t" WHERE "n" IN ('1','true'))"},
      {DBM{{"name", Any(DBM{{"$i", Any("ABC")}})}},
       R"(SELECT * FROM "t" WHERE LOWER("name") = LOWER('ABC'))"},
      {DBM{{"name", Any(DBM{{"$text", Any("b_c%")}})}},
       R"(SELECT * FROM "t" WHERE LOWER("name") LIKE LOWER('%b\_c\%%') ESCAPE '\')"},
      {DBM{{"name", Any(DBM{{"$i", Any("")}, {"$text", Any("")}})}}, R"(SELECT * FROM "t")"},
      {DBM{{"name", Any(DBM{{"$regex", Any("x")}, {"$exists", Any(true)}})}},
       R"(SELECT * FROM "t")"},
      {DBM{{"tags", Any(reflect::Slice<std::string>{"a", "b"})}, {"gone", reflect::Dynamic()}},
       R"(SELECT * FROM "t" WHERE "gone" IS NULL AND "tags" IN ('a','b'))"},
      {DBM{{"_collection", Any("other")}, {"_date_sharding", Any("created")}},
       R"(SELECT * FROM "t")"},
  };
  for (const auto& [q, want] : cases) EXPECT_EQ(Select(q), want);
}

// Here the SQL is read with its placeholders instead of the filled-in text, which shows that the
// hostile-looking values stay outside the statement.
TEST_F(PgTranslateQuery, ValuesAreBoundNeverSpliced) {
  QRow row;
  velmar::DBPtr stmt;
  // The values carry quotes, comment marks and SQL words, and they pass through all four ways of
  // binding: equality, "$text", "$in" and "$or".
  const DBM q{{"name", Any("x' OR '1'='1")},
              {"meta_org", Any(DBM{{"$text", Any("%'--")}, {"$in", Any(List{Any("');")})}})},
              {"$or", Any(List{Any(DBM{{"age", Any("1 OR 1=1")}})})}};
  ASSERT_FALSE(d_.translateQuery(db_->Table("t"), q, model::DBObject(&row), &stmt));
  reflect::Slice<QRow> rows;
  velmar::DBPtr tx = stmt->Find(velmar::clause::Value(reflect::Dynamic::Of(rows)));
  ASSERT_FALSE(tx->Error);
  // The numbers follow the order in which conditions were added: $1 is the "$or" text, $2 the
  // "$in" item, $3 the "$text" pattern and $4 the equality on name, although name is written first
  // in the document.
  EXPECT_EQ(tx->Statement->SQL,
            R"(SELECT * FROM "t" WHERE ("age" = $1) AND ("meta_org" IN ($2)) AND )"
            R"((LOWER("meta_org") LIKE LOWER($3) ESCAPE '\') AND "name" = $4)");
  // One variable for each placeholder; a spliced value would lower the count.
  EXPECT_EQ(tx->Statement->Vars.size(), 4u);
}

// Paging takes only a plain int above zero, so int64_t(5) sets neither limit nor offset, and 1 <<
// 40 is held at 2147483647. "_count" selects the count for false as well as for true.
TEST_F(PgTranslateQuery, CountPagingAndSort) {
  const std::pair<DBM, const char*> cases[] = {
      {DBM{{"_limit", Any(0)}}, R"(SELECT * FROM "t")"},
      {DBM{{"_limit", Any(-5)}}, R"(SELECT * FROM "t")"},
      {DBM{{"_limit", Any(int64_t(5))}, {"_offset", Any(int64_t(5))}}, R"(SELECT * FROM "t")"},
      {DBM{{"_limit", Any(5)}, {"_offset", Any(10)}}, R"(SELECT * FROM "t" LIMIT 5 OFFSET 10)"},
      {DBM{{"_limit", Any(reflect::GoInt(1) << 40)}}, R"(SELECT * FROM "t" LIMIT 2147483647)"},
      {DBM{{"_sort", Any("-created")}}, R"(SELECT * FROM "t" ORDER BY "created" DESC)"},
      {DBM{{"_sort", Any("created")}}, R"(SELECT * FROM "t" ORDER BY "created")"},
      {DBM{{"_sort", Any("-_id")}}, R"(SELECT * FROM "t" ORDER BY "id" DESC)"},
      {DBM{{"_sort", Any("")}}, R"(SELECT * FROM "t")"},
      {DBM{{"_sort", Any(1)}}, R"(SELECT * FROM "t")"},
      {DBM{{"_count", Any(false)}}, R"(SELECT count(1) as cnt FROM "t")"},
      {DBM{{"_count", Any(true)}, {"a", Any(1)}},
       R"(SELECT count(1) as cnt FROM "t" WHERE "a" = 1)"},
  };
  for (const auto& [q, want] : cases) EXPECT_EQ(Select(q), want);
}

// Each case fails in the translation, so Select returns before Find runs. Names are refused when
// they would enter the SQL text, and operands when their type does not suit the operator.
TEST_F(PgTranslateQuery, Refusals) {
  // The message for "_sort" lacks the leading minus, since it is taken off as the descending mark
  // before the name is examined.
  const std::pair<DBM, const char*> cases[] = {
      {DBM{{"meta.org", Any(DBM{{"$gt", Any(1)}})}}, "error: invalid identifier: meta.org"},
      {DBM{{"a\"b", Any(DBM{{"$gt", Any(1)}})}}, "error: invalid identifier: a\"b"},
      {DBM{{"$or", Any(List{Any(DBM{{"x y", Any(1)}})})}}, "error: invalid identifier: x y"},
      {DBM{{"_sort", Any("-1; DROP TABLE t")}}, "error: invalid identifier: 1; DROP TABLE t"},
      {DBM{{"name", Any(DBM{{"$i", Any(3)}})}}, "error: $i operand for name must be text"},
      {DBM{{"name", Any(DBM{{"$text", Any(true)}})}}, "error: $text operand for name must be text"},
      {DBM{{"name", Any(DBM{{"$in", Any("a")}})}}, "error: $in operand for name must be a list"},
  };
  for (const auto& [q, want] : cases) EXPECT_EQ(Select(q), want);

  velmar::DBPtr out;
  QRow row;
  // A null statement is reported before the document is looked at, so even an empty query gets
  // this error.
  EXPECT_EQ(d_.translateQuery(nullptr, DBM{}, model::DBObject(&row), &out), ErrorSessionClosed);
}

TEST_F(PgTranslateQuery, ShardingNeedsBothBounds) {
  // Both are needed: the shard key is ignored while either the options or the flag is missing.
  d_.options = std::make_shared<types::ClientOpts>();
  d_.TableSharding = true;
  base::Time day;
  ASSERT_FALSE(base::ParseTime("2006-01-02", "2024-01-31", &day));
  // One case lacks the upper bound, one the lower, and the last has no condition on the shard
  // field at all. They are refused before the catalogue is read, so no table list has to be
  // supplied.
  const DBM cases[] = {
      DBM{{"_date_sharding", Any("created")}, {"created", Any(DBM{{"$gte", Any(day)}})}},
      DBM{{"_date_sharding", Any("created")}, {"created", Any(DBM{{"$lt", Any(day)}})}},
      DBM{{"_date_sharding", Any("created")}},
  };
  for (const DBM& q : cases) {
    EXPECT_EQ(Select(q), "error: date sharding requires both gte and lte date dimensions");
  }
  // The wrong type is found while the conditions are still being read, so this message comes
  // before the one about the missing upper bound.
  EXPECT_EQ(
      Select(DBM{{"_date_sharding", Any("created")}, {"created", Any(DBM{{"$gte", Any(1)}})}}),
      "error: date sharding bound $gte of created must be a time");
}

}  // namespace
}  // namespace norq::persistent::internal::driver::postgres
