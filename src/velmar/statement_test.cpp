/*
 * Checks the SQL text and bind variables that a Statement produces, without running anything
 * against a database. A small dialect supplies quoting and numbered placeholders, and Open wraps
 * it in a handle from which each test takes an instance with its own statement. Tests either call
 * the writing methods directly or go through Parse, AddClause and Build, then compare SQL, Vars
 * and the handle's Error. Since those three accumulate, table-driven tests that examine them take
 * a new instance per case.
 */
#include "velmar/statement.h"

#include <gtest/gtest.h>

#include "velmar/errors.h"

namespace norq::velmar {

// Its schema yields the table "members" and the columns id, name and age, which the expected SQL
// below relies on.
struct Member {
  reflect::GoInt ID = 0;
  std::string Name;
  reflect::GoInt Age = 0;
};
NORQ_RECORD(Member, "velmartest", (ID, ""), (Name, ""), (Age, ""));

namespace {

// A dry-run dialect of the tests' own: "" quoting with doubling, $n bind
// variables numbered by the statement's variables, like PostgreSQL.
class DryRunDialect : public Dialector {
 public:
  // The number is the current length of Vars, so the value must already be appended when this is
  // called; the first variable is then $1.
  void BindVarTo(clause::Writer& w, Statement& stmt, const clause::Value&) override {
    w.WriteString("$" + std::to_string(stmt.Vars.size()));
  }
  std::string DataTypeOf(const schema::Field&) override { return ""; }
  clause::ExprPtr DefaultValueOf(const schema::Field&) override { return nullptr; }
  std::string Explain(std::string_view sql, const clause::List&) override {
    return std::string(sql);
  }
  base::Error Initialize(DB&) override { return base::Error(); }
  std::shared_ptr<velmar::Migrator> Migrator(DB&) override { return nullptr; }
  std::string Name() const override { return "dryrun"; }
  void QuoteTo(clause::Writer& w, std::string_view id) override {
    w.WriteByte('"');
    for (char c : id) {
      // A quote inside the name is written twice, so it cannot end the identifier: we"ird becomes
      // "we""ird".
      if (c == '"') w.WriteByte('"');
      w.WriteByte(c);
    }
    w.WriteByte('"');
  }
};

// The configuration goes straight to NewHandle with no connection pool set, which is enough for
// tests that only build SQL.
std::shared_ptr<DB> Open() {
  auto config = std::make_shared<Config>();
  config->Dialector = std::make_shared<DryRunDialect>();
  return NewHandle(config);
}

// Moves a concrete clause into shared ownership under its base type, the form that AddClause and
// AddClauseIfNotExists take.
template <class T>
std::shared_ptr<const clause::Interface> C(T v) {
  return std::make_shared<T>(std::move(v));
}

TEST(Statement, QuotingForms) {
  auto db = Open()->getInstance();
  Statement& s = *db->Statement;
  // Set by hand because no schema is parsed here; it is what the current-table marker in the cases
  // resolves to.
  s.Table = "users";
  struct Case {
    const char* name;
    clause::Value v;
    std::string want;
  } cases[] = {
      {"column with current table", clause::Column{"~~~ct~~~", "name", "", false},
       R"("users"."name")"},
      {"column alias", clause::Column{"~~~ct~~~", "name", "n", false}, R"("users"."name" AS "n")"},
      {"raw column", clause::Column{"", "COUNT(*)", "", true}, "COUNT(*)"},
      {"table alias", clause::Table{"users", "u", false}, R"("users" "u")"},
      {"embedded quote doubled", std::string(R"(we"ird)"), R"("we""ird")"},
      {"text list", reflect::Slice<std::string>{}, "()"},
  };
  // The cases can share one statement because Quote returns its text instead of adding to SQL.
  for (const auto& c : cases) EXPECT_EQ(s.Quote(c.v), c.want) << c.name;

  // The primary key without a schema writes the table part only and
  // records "model value required".
  EXPECT_EQ(s.Quote(clause::PrimaryColumn()), R"("users".)");
  EXPECT_TRUE(base::Is(db->Error, ErrModelValueRequired));
}

TEST(Statement, TableExpressionIsWrittenIntoTheStatement) {
  auto db = Open()->getInstance();
  Statement& s = *db->Statement;
  s.TableExpr = std::make_shared<clause::Expr>("(SELECT 1) AS x");
  // A writer separate from the statement makes it visible which of the two receives the table
  // expression.
  clause::StringWriter other;
  s.QuoteTo(other, clause::CurrentTable());
  EXPECT_EQ(other.str(), "");
  EXPECT_EQ(s.SQL, "(SELECT 1) AS x");
}

TEST(Statement, AddVarForms) {
  reflect::Slice<reflect::GoInt> two;
  two.push_back(1);
  two.push_back(2);
  reflect::Slice<reflect::GoInt> none;
  // Filled and then shrunk, so this list is empty after having held an element, unlike a
  // default-constructed one.
  none.push_back(0);
  none.resize(0);
  struct Case {
    const char* name;
    clause::List vals;
    std::string want;
    size_t vars;
  } cases[] = {
      {"empty any list", {clause::Value(clause::List{})}, "(NULL)", 0},
      {"empty int list", {none}, "(NULL)", 0},
      {"int list", {two}, "($1,$2)", 2},
      {"bytes", {reflect::Bytes("ab")}, "$1", 1},
      {"named", {clause::Named("x", 1)}, "", 1},
      {"two values", {1, "a"}, "$1,$2", 2},
  };
  // A fresh statement per case keeps the numbering at $1. The named value is the odd one out: it
  // is stored in Vars but writes no text.
  for (const auto& c : cases) {
    auto db = Open()->getInstance();
    Statement& s = *db->Statement;
    s.AddVar(s, c.vals);
    EXPECT_EQ(s.SQL, c.want) << c.name;
    EXPECT_EQ(s.Vars.size(), c.vars) << c.name;
  }
}

TEST(Statement, BuildWritesNamedClausesInOrder) {
  auto db = Open()->getInstance();
  Statement& s = *db->Statement;
  ASSERT_FALSE(s.Parse(&reflect::TypeOf<Member>()));
  EXPECT_EQ(s.Table, "members");
  s.AddClause(C(clause::Select()));
  s.AddClause(C(clause::From()));
  // WHERE is asked for but was never added, and a name without a clause writes nothing.
  s.Build({"SELECT", "FROM", "WHERE"});
  EXPECT_EQ(s.SQL, R"(SELECT * FROM "members")");

  auto db2 = Open()->getInstance();
  Statement& s2 = *db2->Statement;
  ASSERT_FALSE(s2.Parse(&reflect::TypeOf<Member>()));
  // A bare 10 becomes an IN on the primary key, which is written as "= $1" because it holds a
  // single value.
  s2.AddClause(C(clause::Where(s2.BuildCondition(clause::Value(10), {}))));
  clause::Limit l;
  l.Limit = 5;
  // The clauses are added in the order WHERE, LIMIT, SELECT, FROM; the order in the output comes
  // from the list given to Build.
  s2.AddClause(C(l));
  s2.AddClause(C(clause::Select()));
  s2.AddClause(C(clause::From()));
  s2.Build({"SELECT", "FROM", "WHERE", "LIMIT"});
  EXPECT_EQ(s2.SQL, R"(SELECT * FROM "members" WHERE "members"."id" = $1 LIMIT 5)");
}

TEST(Statement, AddClauseIfNotExistsAndClone) {
  auto db = Open()->getInstance();
  Statement& s = *db->Statement;
  // An entry whose expression is null counts as not existing, so the first AddClauseIfNotExists
  // still fills it.
  s.Clauses["SELECT"] = clause::Clause{"SELECT", {}, {}, {}, nullptr, {}};
  clause::Select sel;
  sel.Columns = {{"", "a", "", false}};
  s.AddClauseIfNotExists(C(sel));
  EXPECT_TRUE(s.Clauses["SELECT"].Expression);
  clause::Select other;
  other.Columns = {{"", "b", "", false}};
  auto kept = s.Clauses["SELECT"].Expression;
  s.AddClauseIfNotExists(C(other));
  // Comparing the pointers shows that the second Select was dropped, not merged into the first.
  EXPECT_EQ(s.Clauses["SELECT"].Expression, kept);

  s.SQL = "SELECT $1";
  s.Vars = {1};
  auto c = s.clone();
  EXPECT_EQ(c->SQL, "SELECT $1");
  // The clone has its own list of variables: adding to it leaves the original with one.
  c->Vars.push_back(2);
  EXPECT_EQ(s.Vars.size(), 1u);
}

TEST(Statement, SubQueryPlaceholdersAreRenumbered) {
  auto root = Open();
  auto sub = root->getInstance();
  // Ten variables: "$1" must not match inside "$10", nor inside a literal.
  sub->Statement->SQL =
      "SELECT id FROM t WHERE note <> '$1' AND a IN ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10)";
  for (int i = 1; i <= 10; i++) sub->Statement->Vars.push_back(i);

  auto outer = root->getInstance();
  Statement& s = *outer->Statement;
  s.WriteString("x = ");
  // Uses up $1 in the outer statement, so every placeholder of the subquery has to move up by one:
  // $1 becomes $2 and $10 becomes $11.
  s.AddVar(s, clause::Value(0));
  s.WriteString(" AND id IN (");
  s.AddVar(s, clause::Value(sub));
  s.WriteByte(')');
  EXPECT_EQ(s.SQL,
            "x = $1 AND id IN (SELECT id FROM t WHERE note <> '$1' AND a IN "
            "($2,$3,$4,$5,$6,$7,$8,$9,$10,$11))");
  // One outer variable plus ten from the subquery, appended in order, so index 10 holds the
  // subquery's last value.
  ASSERT_EQ(s.Vars.size(), 11u);
  EXPECT_EQ(*s.Vars[10].As<reflect::GoInt>(), 10);
}

TEST(Conditions, BuildConditionForms) {
  reflect::Slice<reflect::GoInt> three;
  for (int i = 1; i <= 3; i++) three.push_back(i);
  reflect::Map<std::string, reflect::Dynamic> m;
  m["id"] = reflect::Dynamic::Of(three);
  m["age"] = reflect::Dynamic::Of(reflect::GoInt(3));
  // ID and Age stay zero, so the plain example compares only the name; the case that names "Age"
  // includes it despite the zero.
  Member example;
  example.Name = "jo";
  struct Case {
    const char* name;
    clause::Value query;
    clause::List args;
    std::string want;
  } cases[] = {
      {"raw with ?", "name = ?", {"jo"}, "name = $1"},
      {"column and value", "name", {"jo"}, R"("name" = $1)"},
      {"text with two args is a key list", "name", {1, 2}, R"("members"."id" IN ($1,$2,$3))"},
      {"number is the key", 10, {}, R"("members"."id" = $1)"},
      {"numeric text is the key", "10", {}, R"("members"."id" = $1)"},
      {"list of keys", three, {}, R"("members"."id" IN ($1,$2,$3))"},
      {"map sorted", m, {}, R"("age" = $1 AND "id" IN ($2,$3,$4))"},
      {"example record", example, {}, R"("members"."name" = $1)"},
      {"example with named columns",
       example,
       {"Name", "Age"},
       R"("members"."name" = $1 AND "members"."age" = $2)"},
  };
  for (const auto& c : cases) {
    auto db = Open()->getInstance();
    Statement& s = *db->Statement;
    // Parsing first is needed for the cases on the primary key and on records, whose expected SQL
    // carries the table and column names.
    ASSERT_FALSE(s.Parse(&reflect::TypeOf<Member>()));
    auto conds = s.BuildCondition(c.query, c.args);
    // Building the Where directly writes the conditions without the WHERE keyword, so the expected
    // texts start at the first condition.
    clause::Where(conds).Build(s);
    EXPECT_EQ(s.SQL, c.want) << c.name;
    EXPECT_FALSE(db->Error) << c.name;
  }

  auto db = Open()->getInstance();
  // The list three has elements, so the conditional picks the default-constructed list: no keys,
  // hence no conditions.
  EXPECT_TRUE(
      db->Statement->BuildCondition(three.size() ? reflect::Slice<reflect::GoInt>() : three, {})
          .empty());
  // A value holding nothing is an error, whereas the null Member pointer below still has a record
  // type and is passed over silently.
  db->Statement->BuildCondition(clause::Value(), {});
  EXPECT_TRUE(base::Is(db->Error, ErrInvalidData));
  auto db2 = Open()->getInstance();
  EXPECT_TRUE(db2->Statement->BuildCondition(reflect::Ptr<Member>(), {}).empty());
  EXPECT_FALSE(db2->Error);
}

TEST(Conditions, SelectAndOmitColumns) {
  auto db = Open()->getInstance();
  Statement& s = *db->Statement;
  ASSERT_FALSE(s.Parse(&reflect::TypeOf<Member>()));
  s.Selects = {"*"};
  // "*" first marks every column true, then the omit turns age off. The selection stays
  // unrestricted because of the "*".
  s.Omits = {"age"};
  auto [cols, restricted] = s.SelectAndOmitColumns(false, false);
  EXPECT_FALSE(restricted);
  EXPECT_TRUE(cols["id"]);
  EXPECT_TRUE(cols["name"]);
  EXPECT_FALSE(cols["age"]);
  // The field name is given here and the result is looked up by column name, which shows the
  // translation through the schema.
  s.Selects = {"Name"};
  s.Omits.clear();
  auto [cols2, restricted2] = s.SelectAndOmitColumns(false, false);
  EXPECT_TRUE(restricted2);
  EXPECT_TRUE(cols2["name"]);
}

TEST(Handle, AddErrorJoinsLaterErrors) {
  auto db = Open()->getInstance();
  // An empty error means success and leaves the handle as it was, both before any failure and
  // after several.
  db->AddError(base::Error());
  EXPECT_FALSE(db->Error);
  base::Error a = base::New("a"), b = base::New("b");
  db->AddError(a);
  db->AddError(b);
  EXPECT_EQ(db->Error.Message(), "a; b");
  // Joining keeps the individual errors findable, so a caller can still test for the later one.
  EXPECT_TRUE(base::Is(db->Error, b));
  db->AddError(base::Error());
  EXPECT_EQ(db->Error.Message(), "a; b");
}

}  // namespace
}  // namespace norq::velmar
