// The statements the aggregation pipeline folds into, with their
// arguments, and the messages of pipelines it refuses.
#include "persistent/internal/driver/postgres/pipeline_translate.h"

#include <gtest/gtest.h>

#include "persistent/internal/driver/postgres/query_values.h"
#include "persistent/model/object_id.h"

namespace norq::persistent::internal::driver::postgres {
namespace {

using model::Any;
using model::DBM;
using List = reflect::Dynamic::List;

// Renders the bound arguments as text, so one string list can hold the expected values of mixed
// types: the integer 200 compares as "200". The argument's own type is lost here, which is why the
// ObjectID test below looks at the Dynamic itself.
std::vector<std::string> Texts(const std::vector<reflect::Dynamic>& args) {
  std::vector<std::string> out;
  for (const auto& a : args) out.push_back(valueText(a));
  return out;
}

// One pipeline and the exact statement it has to give. The name is printed with a failure, since
// all cases run through one loop.
struct Case {
  const char* name;
  std::vector<DBM> pipeline;
  const char* sql;  // null: the translation fails with err
  // In placeholder order, so a swap between two arguments fails the case even when the statement
  // text is right.
  std::vector<std::string> args;
  const char* err = "";
};

// Mixes the two forms of a condition: a plain value gives "org" = ? and a nested document gives
// "status" > ?, each with one argument.
const DBM kMatchOrgStatus{{"org", Any("a")}, {"status", Any(DBM{{"$gt", Any(200)}})}};

// Compares whole statements, so spacing, quoting and clause order are all fixed here. Names come
// out in key order, not in the order a case writes them: "total" is written before "n", yet the
// select list has "n" first. The same holds for sorting, where n: -1 followed by a: 1 gives ORDER
// BY "a" ASC, "n" DESC.
TEST(PgPipeline, Statements) {
  // Some expectations turn on a single value. "$sum" of 1 counts rows as COUNT(*) and binds
  // nothing, while "$sum" of 2 becomes SUM(?) with 2 bound. An empty "$in" list is written IN
  // (NULL), which is true for no row. A "_id" document uses only its values as columns: k1 and k2
  // appear nowhere in the text, and "b" names a column just as "$a" does.
  const Case cases[] = {
      {"match then group: select list, where and group by",
       {DBM{{"$match", Any(kMatchOrgStatus)}},
        DBM{{"$group", Any(DBM{{"_id", Any("$api")},
                               {"total", Any(DBM{{"$sum", Any("$hits")}})},
                               {"n", Any(DBM{{"$sum", Any(1)}})}})}}},
       R"(SELECT "api", COUNT(*) AS "n", SUM("hits") AS "total" FROM "t" WHERE "org" = ? AND "status" > ? GROUP BY "api")",
       {"a", "200"}},
      {"select-list arguments come before the where arguments",
       {DBM{{"$match", Any(DBM{{"org", Any("a")}})}},
        DBM{{"$group", Any(DBM{{"_id", Any("$api")}, {"s", Any(DBM{{"$sum", Any(2)}})}})}}},
       R"(SELECT "api", SUM(?) AS "s" FROM "t" WHERE "org" = ? GROUP BY "api")",
       {"2", "a"}},
      {"every accumulator; _id document groups by its columns",
       {DBM{{"$group", Any(DBM{{"_id", Any(DBM{{"k1", Any("$a")}, {"k2", Any("b")}})},
                               {"av", Any(DBM{{"$avg", Any("$x")}})},
                               {"c", Any(DBM{{"$count", Any("$x")}})},
                               {"hi", Any(DBM{{"$max", Any("$x")}})},
                               {"lo", Any(DBM{{"$min", Any("$x")}})}})}}},
       R"(SELECT "a", "b", AVG("x") AS "av", COUNT("x") AS "c", MAX("x") AS "hi", MIN("x") AS "lo" FROM "t" GROUP BY "a", "b")",
       {}},
      {"_id null: one group over all rows",
       {DBM{{"$group", Any(DBM{{"_id", reflect::Dynamic()}, {"n", Any(DBM{{"$sum", Any(1)}})}})}}},
       R"(SELECT COUNT(*) AS "n" FROM "t")",
       {}},
      {"two matches: the second in parentheses",
       {DBM{{"$match", Any(DBM{{"a", Any(1)}})}}, DBM{{"$match", Any(DBM{{"b", Any(2)}})}}},
       R"(SELECT * FROM "t" WHERE "a" = ? AND ("b" = ?))",
       {"1", "2"}},
      {"a match after a group still filters the rows",
       {DBM{{"$group", Any(DBM{{"_id", Any("$a")}})}}, DBM{{"$match", Any(DBM{{"b", Any(2)}})}}},
       R"(SELECT "a" FROM "t" WHERE "b" = ? GROUP BY "a")",
       {"2"}},
      {"sort, limit and skip",
       {DBM{{"$sort", Any(DBM{{"n", Any(-1)}, {"a", Any(1)}})}}, DBM{{"$limit", Any(10)}},
        DBM{{"$skip", Any(20)}}},
       R"(SELECT * FROM "t" ORDER BY "a" ASC, "n" DESC LIMIT 10 OFFSET 20)",
       {}},
      {"an empty sort keeps the earlier one",
       {DBM{{"$sort", Any(DBM{{"a", Any(1)}})}}, DBM{{"$sort", Any(DBM{})}}},
       R"(SELECT * FROM "t" ORDER BY "a" ASC)",
       {}},
      {"project: include, exclude, concat with its literal bound",
       {DBM{{"$project", Any(DBM{{"name", Any(1)},
                                 {"secret", Any(0)},
                                 {"flag", Any(false)},
                                 {"label", Any(DBM{{"$concat", Any(List{Any("$first"), Any(" o'k "),
                                                                        Any("$last")})}})}})}}},
       R"(SELECT CONCAT("first", CAST(? AS TEXT), "last") AS "label", "name" FROM "t")",
       {" o'k "}},
      {"a later project drops the group's arguments with its select list",
       {DBM{{"$group", Any(DBM{{"_id", Any("$a")}, {"s", Any(DBM{{"$sum", Any(2)}})}})}},
        DBM{{"$project", Any(DBM{{"a", Any(true)}})}}},
       R"(SELECT "a" FROM "t" GROUP BY "a")",
       {}},
      {"match: comparisons, $in, $ne; $or and paging keys ignored",
       {DBM{{"$match", Any(DBM{{"n", Any(DBM{{"$gte", Any(1)}, {"$lt", Any(9)}, {"$ne", Any(5)}})},
                               {"k", Any(DBM{{"$in", Any(List{Any("x"), Any("y")})}})},
                               {"e", Any(DBM{{"$in", Any(List{})}})},
                               {"typed", Any(DBM{{"$in", Any(reflect::Slice<std::string>{"x"})}})},
                               {"$or", Any(List{Any(DBM{{"z", Any(1)}})})},
                               {"$limit", Any(3)}})}}},
       R"(SELECT * FROM "t" WHERE "e" IN (NULL) AND "k" IN (?,?) AND "n" >= ? AND "n" < ? AND "n" <> ?)",
       {"x", "y", "1", "9", "5"}},
      {"no group or project selects every column",
       {DBM{{"$limit", Any(1)}}},
       R"(SELECT * FROM "t" LIMIT 1)",
       {}},
  };
  // The outputs are declared inside the loop, so no case sees the text or arguments of the one
  // before.
  for (const Case& c : cases) {
    std::string sql;
    std::vector<reflect::Dynamic> args;
    // Every case uses the table name "t", which the expected statements carry in quotes.
    base::Error err = translateAggregationPipeline("t", c.pipeline, &sql, &args);
    // A failed translation ends the whole test here, because the outputs would mean nothing. A
    // mismatch in the two checks below is recorded and the loop goes on.
    ASSERT_FALSE(err) << c.name << ": " << err.Message();
    EXPECT_EQ(sql, c.sql) << c.name;
    EXPECT_EQ(Texts(args), c.args) << c.name;
  }
}

// Fixes the full message of each refusal, as it names the stage, field or identifier at fault. In
// the sort of a: 1 and b: 0 the first field is accepted and the message names b.
TEST(PgPipeline, Refusals) {
  // Types matter as well as values: "$limit" takes Any(10) in the table above, but the same number
  // as an int64_t is refused here. The identifier cases show that a leading "$" is removed before
  // the name is checked, since "$a;b" is reported as a;b.
  const std::pair<std::vector<DBM>, const char*> cases[] = {
      {{DBM{}}, "each pipeline stage must have exactly one operator"},
      {{DBM{{"$limit", Any(1)}, {"$skip", Any(1)}}},
       "each pipeline stage must have exactly one operator"},
      {{DBM{{"$lookup", Any(DBM{})}}}, "unsupported aggregation operator: $lookup"},
      {{DBM{{"$match", Any(1)}}}, "$match value must be a DBM"},
      {{DBM{{"$group", Any("x")}}}, "$group value must be a DBM"},
      {{DBM{{"$sort", Any(1)}}}, "$sort value must be a DBM"},
      {{DBM{{"$project", Any(1)}}}, "$project value must be a DBM"},
      {{DBM{{"$limit", Any(int64_t(10))}}}, "$limit value must be an integer"},
      {{DBM{{"$skip", Any("1")}}}, "$skip value must be an integer"},
      {{DBM{{"$sort", Any(DBM{{"a", Any(1)}, {"b", Any(0)}})}}},
       "invalid sort direction for field b: 0"},
      {{DBM{{"$sort", Any(DBM{{"a", Any("asc")}})}}},
       "sort direction for field a must be an integer"},
      {{DBM{{"$group", Any(DBM{{"_id", Any(DBM{{"k", Any(1)}})}})}}},
       "complex group expressions not supported"},
      {{DBM{{"$group", Any(DBM{{"_id", Any(3)}})}}}, "complex group expressions not supported"},
      {{DBM{{"$group", Any(DBM{{"n", Any(1)}})}}}, "invalid aggregation expression for field n"},
      {{DBM{{"$group", Any(DBM{{"n", Any(DBM{{"$push", Any("$a")}})}})}}},
       "unsupported aggregation function: $push"},
      {{DBM{{"$project", Any(DBM{{"a", Any(DBM{{"$upper", Any("$a")}})}})}}},
       "unsupported projection operator: $upper"},
      {{DBM{{"$project", Any(DBM{{"a", Any(DBM{{"$concat", Any("$a")}})}})}}},
       "$concat value must be an array"},
      {{DBM{{"$project", Any(DBM{{"a", Any(DBM{{"$concat", Any(List{Any(1)})}})}})}}},
       "$concat arguments must be strings"},
      {{DBM{{"$project", Any(DBM{{"a", Any(2)}})}}}, "invalid projection expression for field a"},
      // Names reach the text only through the identifier rule.
      {{DBM{{"$match", Any(DBM{{"a\" OR 1=1 --", Any(1)}})}}}, "invalid identifier: a\" OR 1=1 --"},
      {{DBM{{"$group", Any(DBM{{"_id", Any("$a;b")}})}}}, "invalid identifier: a;b"},
      {{DBM{{"$group", Any(DBM{{"x y", Any(DBM{{"$sum", Any(1)}})}})}}}, "invalid identifier: x y"},
      {{DBM{{"$sort", Any(DBM{{"1a", Any(1)}})}}}, "invalid identifier: 1a"},
      {{DBM{{"$project", Any(DBM{{"a", Any(DBM{{"$concat", Any(List{Any("$b)")})}})}})}}},
       "invalid identifier: b)"},
  };
  // Each pipeline has a single flaw, so the message can only come from the check it is meant to
  // reach.
  for (const auto& [pipeline, want] : cases) {
    std::string sql;
    std::vector<reflect::Dynamic> args;
    base::Error err = translateAggregationPipeline("t", pipeline, &sql, &args);
    // Stops before the message is read when a pipeline is accepted; the expected message then
    // tells which case it was.
    ASSERT_TRUE(err) << want;
    EXPECT_EQ(err.Message(), want);
  }
  // The table name is under the identifier rule too. The pipeline is one that translates on its
  // own, so the hyphen is the only reason to fail.
  std::string sql;
  std::vector<reflect::Dynamic> args;
  base::Error err =
      translateAggregationPipeline("bad-table", {DBM{{"$limit", Any(1)}}}, &sql, &args);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "invalid identifier: bad-table");
}

// An ObjectID must reach the arguments as an ObjectID and not as its text. Texts would hide the
// difference, so the type is asked for directly.
TEST(PgPipeline, WhereClauseBindsObjectIDsAsThemselves) {
  const model::ObjectID id = model::NewObjectID();
  std::string cond;
  std::vector<reflect::Dynamic> args;
  ASSERT_FALSE(buildWhereClause(DBM{{"ref", Any(id)}}, &cond, &args));
  EXPECT_EQ(cond, R"("ref" = ?)");
  // Both of these assertions guard what follows: the count protects args[0], and the null check
  // protects the dereference.
  ASSERT_EQ(args.size(), 1u);
  ASSERT_NE(args[0].As<model::ObjectID>(), nullptr);
  EXPECT_EQ(*args[0].As<model::ObjectID>(), id);

  // cond and args still hold the "ref" condition and its id from the call above. Finding both
  // empty shows that buildWhereClause replaces its outputs and does not append to them.
  ASSERT_FALSE(buildWhereClause(DBM{}, &cond, &args));
  EXPECT_EQ(cond, "");
  EXPECT_TRUE(args.empty());
  // A filter made up only of ignored keys ends like an empty one, so a caller has to test for
  // empty text before it writes WHERE.
  ASSERT_FALSE(buildWhereClause(DBM{{"$or", Any(List{})}, {"$and", Any(List{})}}, &cond, &args));
  EXPECT_EQ(cond, "");
}

}  // namespace
}  // namespace norq::persistent::internal::driver::postgres
