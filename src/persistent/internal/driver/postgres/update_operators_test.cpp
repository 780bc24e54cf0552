// The assignments of update documents on a matched row, with each
// expression's SQL text, and the values the same documents give a row
// that an upsert inserts.
#include "persistent/internal/driver/postgres/update_operators.h"

#include <gtest/gtest.h>

#include <map>

#include "persistent/internal/driver/postgres/query_values.h"
#include "persistent/internal/driver/postgres/testing_pgquery_test.h"
#include "velmar/clause/expr.h"

namespace norq::persistent::internal::driver::postgres {
namespace {

using model::Any;
using model::DBM;

// Builds assignments against a handle from pgquery_testing and compares them as text, so each case
// can state the expected SQL directly.
class PgUpdateOperators : public ::testing::Test {
 protected:
  // Column to its assignment: an expression's text with its values
  // written in, "NULL" for nil, else the bound value's text form.
  std::map<std::string, std::string> Render(const Assignments& a) {
    std::map<std::string, std::string> out;
    for (const auto& [column, value] : a) {
      if (const auto* e = value.AsExpression()) {
        // Build writes into the statement it is given, so each expression gets a new one and its
        // text cannot mix with that of the column before.
        velmar::DBPtr tx = db_->Table("t");
        e->Build(*tx->Statement);
        out[column] = pgquery_testing::Explained(tx);
      } else if (value.IsNil() || (value.AsDynamic() && value.AsDynamic()->IsNil())) {
        out[column] = "NULL";
      } else {
        out[column] = valueText(*value.AsDynamic());
      }
    }
    return out;
  }

  // Runs the update half and renders its result. On an error it returns before out is written, so
  // a caller has to check the error first.
  base::Error Apply(const DBM& update, std::map<std::string, std::string>* out) {
    velmar::DBPtr stmt = db_->Table("t");
    velmar::DBPtr back;
    Assignments a;
    if (base::Error err = d_.applyMongoUpdateOperators(stmt, update, &back, &a)) return err;
    // Building assignments must hand back the very statement it was given; the conditions already
    // on it would otherwise be lost to the caller.
    EXPECT_EQ(back, stmt);
    *out = Render(a);
    return {};
  }

  velmar::DBPtr db_ = pgquery_testing::DryRunHandle();
  driver d_;
};

TEST_F(PgUpdateOperators, Assignments) {
  struct Case {
    DBM update;
    std::map<std::string, std::string> want;
  };
  // The first case mixes operators with a plain key. The operands true of "$currentDate" and "" of
  // "$unset" leave no trace in the result. In the third, 1.5 is the bound operand, and its six
  // decimals appear when the value is written into the text.
  const Case cases[] = {
      {DBM{{"$inc", Any(DBM{{"hits", Any(1)}})},
           {"$currentDate", Any(DBM{{"seen", Any(true)}})},
           {"name", Any("x")}},
       {{"hits", R"("hits" + 1)"}, {"seen", "CURRENT_TIMESTAMP"}, {"name", "x"}}},
      {DBM{{"$set", Any(DBM{{"a", Any("v")}, {"b", Any(2)}})},
           {"$unset", Any(DBM{{"c", Any("")}})}},
       {{"a", "v"}, {"b", "2"}, {"c", "NULL"}}},
      {DBM{{"$mul", Any(DBM{{"price", Any(1.5)}})},
           {"$min", Any(DBM{{"low", Any(3)}})},
           {"$max", Any(DBM{{"high", Any(9)}})}},
       {{"price", R"("price" * 1.500000)"},
        {"low", R"(CASE WHEN 3 < "low" THEN 3 ELSE "low" END)"},
        {"high", R"(CASE WHEN 9 > "high" THEN 9 ELSE "high" END)"}}},
      // An operator whose value is not a document assigns nothing.
      {DBM{{"$set", Any(5)}, {"$inc", Any("x")}}, {}},
      {DBM{{"$set", Any(DBM{})}}, {}},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> got;
    ASSERT_FALSE(Apply(c.update, &got));
    EXPECT_EQ(got, c.want);
  }
}

// The "$push" case has a scalar operand, which a known operator would pass over in silence; an
// unknown one must still fail. The two column cases use operators that write the name into SQL
// text: one name tries to close its quotes, the other is a dotted path. The messages carry the
// name as given, not a quoted form.
TEST_F(PgUpdateOperators, Refusals) {
  const std::pair<DBM, const char*> cases[] = {
      {DBM{{"$rename", Any(DBM{{"a", Any("b")}})}}, "unsupported operator: $rename"},
      {DBM{{"$push", Any(1)}, {"name", Any("x")}}, "unsupported operator: $push"},
      {DBM{{"$inc", Any(DBM{{"hits\" = 0, \"x", Any(1)}})}}, "invalid identifier: hits\" = 0, \"x"},
      {DBM{{"$max", Any(DBM{{"a.b", Any(1)}})}}, "invalid identifier: a.b"},
  };
  for (const auto& [update, want] : cases) {
    std::map<std::string, std::string> got;
    base::Error err = Apply(update, &got);
    ASSERT_TRUE(err) << want;
    EXPECT_EQ(err.Message(), want);
  }
  // A null statement is refused even for an empty document, which would otherwise succeed with no
  // assignments.
  velmar::DBPtr back;
  Assignments a;
  EXPECT_EQ(d_.applyMongoUpdateOperators(nullptr, DBM{}, &back, &a), ErrorSessionClosed);
}

// Covers one column per operator, with "$mul" twice because its zero depends on the kind of the
// operand.
TEST_F(PgUpdateOperators, InsertedRowStartsFromTheOperands) {
  Assignments a;
  // Taken before the call, so it is a lower bound for the time that "$currentDate" stores.
  const base::Time before = base::Time::Now();
  ASSERT_FALSE(mongoUpsertInsertValues(DBM{{"$inc", Any(DBM{{"hits", Any(2)}})},
                                           {"$mul", Any(DBM{{"n", Any(3)}, {"f", Any(2.5)}})},
                                           {"$min", Any(DBM{{"low", Any(4)}})},
                                           {"$max", Any(DBM{{"high", Any(5)}})},
                                           {"$set", Any(DBM{{"name", Any("x")}})},
                                           {"$unset", Any(DBM{{"gone", Any(1)}})},
                                           {"$currentDate", Any(DBM{{"seen", Any(true)}})},
                                           {"plain", Any("p")}},
                                       &a));
  // The value of "seen" cannot be known ahead, so here it is compared with itself; only its
  // presence counts. Its type and time are checked below.
  EXPECT_EQ(Render(a), (std::map<std::string, std::string>{{"hits", "2"},
                                                           {"n", "0"},
                                                           {"f", "0"},
                                                           {"low", "4"},
                                                           {"high", "5"},
                                                           {"name", "x"},
                                                           {"gone", "NULL"},
                                                           {"seen", Render(a)["seen"]},
                                                           {"plain", "p"}}));
  // Both zeros render as "0", so the text cannot tell them apart. The typed reads show that 2.5
  // led to a double and 3 to an integer.
  ASSERT_NE(a["f"].As<double>(), nullptr);
  ASSERT_NE(a["n"].As<reflect::GoInt>(), nullptr);
  const base::Time* seen = a["seen"].As<base::Time>();
  ASSERT_NE(seen, nullptr);
  EXPECT_FALSE(seen->Before(before));

  // An empty operand document does not hide an unknown operator.
  EXPECT_EQ(mongoUpsertInsertValues(DBM{{"$pull", Any(DBM{})}}, &a).Message(),
            "unsupported operator: $pull");
}

}  // namespace
}  // namespace norq::persistent::internal::driver::postgres
