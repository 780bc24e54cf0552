/*
 * Checks, byte for byte, the SQL text that condition expressions and statement clauses write, and
 * where quoted text ends. TestBuilder takes the place of a statement: it collects the text in sql
 * and the bound values in vars, so a table row can check both. Expressions go through SQLOf;
 * clauses go through BuildClause, which merges a value into a Clause entry before writing it.
 * Handing the same entry to successive calls shows what a merge keeps and what it replaces. The
 * last test calls QuotedEnd directly with two sets of quoting rules.
 */
#include <gtest/gtest.h>

#include "velmar/clause/expr.h"
#include "velmar/clause/quoting.h"
#include "velmar/clause/write_clauses.h"

namespace norq::velmar::clause {
namespace {

// A builder of the tests' own: "" quoting with doubling and $n variables,
// the current table "t" and primary key "id".
class TestBuilder : public Builder {
 public:
  std::string sql;
  // Bound values in placeholder order: vars[0] belongs to $1.
  List vars;
  void WriteByte(char c) override { sql.push_back(c); }
  void WriteString(std::string_view s) override { sql.append(s); }
  // Tries the kinds a value may hold in turn and writes nothing for a kind not listed. The markers
  // become fixed names, so a column with Table kCurrentTable and Name kPrimaryKey comes out as
  // "t"."id".
  void WriteQuoted(const Value& v) override {
    if (auto* c = v.AsColumn()) {
      if (!c->Table.empty()) {
        Quote(c->Table == kCurrentTable ? "t" : c->Table);
        sql.push_back('.');
      }
      // A raw name goes in unquoted, though a table before it is still quoted.
      if (c->Raw) {
        sql += c->Name;
      } else {
        Quote(c->Name == kPrimaryKey ? "id" : c->Name);
      }
    } else if (auto* t = v.AsTable()) {
      Quote(t->Name == kCurrentTable ? "t" : t->Name);
    } else if (auto* s = v.As<std::string>()) {
      Quote(*s);
    } else if (auto* cols = v.AsColumns()) {
      sql.push_back('(');
      for (size_t i = 0; i < cols->size(); i++) {
        if (i > 0) sql.push_back(',');
        // Recursing per column gives a row such as ("a","b") for a multi-column IN.
        WriteQuoted((*cols)[i]);
      }
      sql.push_back(')');
    }
  }
  // Adds no parentheses around the list it is given, only around lists nested in it: {1, 2}
  // becomes $1,$2 and {{1, 2}} becomes ($1,$2). A caller that passes a bare list therefore writes
  // the outer parentheses itself.
  void AddVar(Writer& w, const List& values) override {
    for (size_t i = 0; i < values.size(); i++) {
      if (i > 0) w.WriteByte(',');
      const Value& v = values[i];
      if (auto* e = v.AsExpression()) {
        // The expression writes into this builder and not into w, so the text stays in order only
        // when w is this same builder.
        e->Build(*this);
      } else if (v.AsColumn() || v.AsTable()) {
        WriteQuoted(v);
      } else if (v.IsAnyList() || IsListOrArray(v)) {
        List items = Elements(v);
        if (items.empty()) {
          // NULL is plain text here and binds nothing, so the next value's number does not move.
          w.WriteString("(NULL)");
          continue;
        }
        w.WriteByte('(');
        AddVar(w, items);
        w.WriteByte(')');
      } else {
        vars.push_back(v);
        // The size is read after the push, so the first variable is $1.
        w.WriteString("$" + std::to_string(vars.size()));
      }
    }
  }

 private:
  void Quote(const std::string& s) {
    sql.push_back('"');
    for (char c : s) {
      // An embedded quote is doubled: a"b becomes "a""b".
      if (c == '"') sql.push_back('"');
      sql.push_back(c);
    }
    sql.push_back('"');
  }
};

// Each call uses a new builder, so numbering restarts at $1 and no expected text depends on
// another. nvars, when given, receives the number of bound values.
std::string SQLOf(const Expression& e, size_t* nvars = nullptr) {
  TestBuilder b;
  e.Build(b);
  if (nvars) *nvars = b.vars.size();
  return b.sql;
}

// Keeps the concrete type T behind the shared pointer. The group writers choose by dynamic_cast,
// for example to find a NegationExpressionBuilder, so they must see the real type.
template <class T>
ExprPtr P(T v) {
  return std::make_shared<T>(std::move(v));
}

NotConditions Not(std::vector<ExprPtr> e) {
  NotConditions n;
  n.Exprs = std::move(e);
  return n;
}

AndConditions And(std::vector<ExprPtr> e) {
  AndConditions a;
  a.Exprs = std::move(e);
  return a;
}

// A group of exactly one is how a condition asks to be joined by OR: BuildExprs tests for that
// size.
OrConditions Or1(ExprPtr e) {
  OrConditions o;
  o.Exprs = {std::move(e)};
  return o;
}

TEST(ClauseSQL, ExpressionsWriteTheirExactText) {
  reflect::Slice<reflect::GoInt> three;
  three.push_back(1);
  three.push_back(2);
  three.push_back(3);
  // This list has to be empty without being nil: ExpandableList turns a nil value away, and Eq
  // would then not write IN (NULL).
  reflect::Slice<reflect::GoInt> none;
  none.push_back(0);
  none.resize(0);
  // "id IN (?)" expands the list inside the written parentheses, while "id IN ?" passes it whole
  // and the builder adds them, so both give the same text. An empty list in the first form binds
  // one nil value, hence one variable, whereas Eq writes NULL as text and binds none.
  struct Case {
    const char* name;
    ExprPtr expr;
    std::string want;
    // Checked apart from the text, because a value could be bound without a placeholder to show
    // for it.
    size_t vars;
  } cases[] = {
      {"eq", P(Eq("name", "x")), R"("name" = $1)", 1},
      {"eq nil", P(Eq("name", Value())), R"("name" IS NULL)", 0},
      {"eq nil pointer", P(Eq("name", reflect::Ptr<reflect::GoInt>())), R"("name" IS NULL)", 0},
      {"eq list", P(Eq("id", three)), R"("id" IN ($1,$2,$3))", 3},
      {"eq empty list", P(Eq("id", none)), R"("id" IN (NULL))", 0},
      {"neq", P(Neq("id", 1)), R"("id" <> $1)", 1},
      {"neq empty list", P(Neq("id", none)), R"("id" IS NOT NULL)", 0},
      {"neq nil", P(Neq("id", Value())), R"("id" IS NOT NULL)", 0},
      {"gt", P(Gt("age", 3)), R"("age" > $1)", 1},
      {"lte", P(Lte("age", 3)), R"("age" <= $1)", 1},
      {"in none", P(IN("id", {})), R"("id" IN (NULL))", 0},
      {"in one", P(IN("id", {1})), R"("id" = $1)", 1},
      {"in two", P(IN("id", {1, 2})), R"("id" IN ($1,$2))", 2},
      {"in row",
       P(IN(std::vector<Column>{{"", "a", "", false}, {"", "b", "", false}},
            List{Value(List{1, 2})})),
       R"(("a","b") IN (($1,$2)))", 2},
      {"expr", P(Expr("a = ? AND b = ?", {1, 2})), "a = $1 AND b = $2", 2},
      {"expr spare ?", P(Expr("a = ? AND b = ?", {1})), "a = $1 AND b = ?", 1},
      {"expr in parens", P(Expr("id IN (?)", {three})), "id IN ($1,$2,$3)", 3},
      {"expr list form", P(Expr("id IN ?", {three})), "id IN ($1,$2,$3)", 3},
      {"expr empty list", P(Expr("id IN (?)", {none})), "id IN ($1)", 1},
      {"expr ? in literal", P(Expr("note = '?' AND a = ?", {1})), "note = '?' AND a = $1", 1},
      {"named", P(NamedExpr("name = @name", {Named("name", "x")})), "name = $1", 1},
      {"named missing", P(NamedExpr("name = @name", {})), "name = @name", 0},
      {"named in literal", P(NamedExpr("mail = 'a@b.c' AND n = @n", {Named("n", 1)})),
       "mail = 'a@b.c' AND n = $1", 1},
      {"not eq", P(Not({P(Eq("a", 1))})), R"("a" <> $1)", 1},
      {"not gt", P(Not({P(Gt("a", 1))})), R"("a" <= $1)", 1},
      {"not in", P(Not({P(IN("a", {1, 2}))})), R"("a" NOT IN ($1,$2))", 2},
      {"not expr", P(Not({P(Expr("a = 1 or b = 2"))})), "NOT (a = 1 or b = 2)", 0},
      {"not two", P(Not({P(Eq("a", 1)), P(Expr("b = 2"))})), R"(("a" <> $1 AND NOT b = 2))", 1},
  };
  for (const auto& c : cases) {
    size_t n = 0;
    EXPECT_EQ(SQLOf(*c.expr, &n), c.want) << c.name;
    EXPECT_EQ(n, c.vars) << c.name;
  }
}

// A leading single OR has nothing on its left to join, so Where puts "b" first and it takes $1.
// The wrapping test looks for the letters "and" or "or" anywhere, so brand = 1 gets parentheses
// too, while a condition standing alone gets none.
TEST(ClauseSQL, WhereOrdersAndWrapsConditions) {
  struct Case {
    const char* name;
    std::vector<ExprPtr> exprs;
    std::string want;
  } cases[] = {
      {"single OR first moves behind",
       {P(Or1(P(Eq("a", 1)))), P(Eq("b", 2))},
       R"("b" = $1 OR "a" = $2)"},
      {"and", {P(Eq("a", 1)), P(Eq("b", 2))}, R"("a" = $1 AND "b" = $2)"},
      {"expr holding or is wrapped",
       {P(Eq("a", 1)), P(Or1(P(Expr("x = 1 or y = 2"))))},
       R"("a" = $1 OR (x = 1 or y = 2))"},
      {"brand is wrapped too",
       {P(Eq("a", 1)), P(Expr("brand = 1"))},
       R"("a" = $1 AND (brand = 1))"},
      {"alone no parens", {P(Expr("x = 1 or y = 2"))}, "x = 1 or y = 2"},
      {"and group", {P(And({P(Eq("a", 1)), P(Eq("b", 2))}))}, R"(("a" = $1 AND "b" = $2))"},
  };
  for (const auto& c : cases) EXPECT_EQ(SQLOf(Where(c.exprs)), c.want) << c.name;
}

// Names the entry, merges the value into it, then writes it. The name has to be set before
// MergeClause, because a merge may clear it, as LIMIT and a GROUP BY without columns do. With
// existing, the merged entry is stored back so that the next call builds on it.
std::string BuildClause(const Interface& v, Clause* existing = nullptr) {
  Clause c = existing ? *existing : Clause();
  c.Name = v.Name();
  v.MergeClause(c);
  if (existing) *existing = c;
  TestBuilder b;
  c.Build(b);
  return b.sql;
}

TEST(ClauseSQL, StatementClausesWriteTheirKeywords) {
  Select sel;
  sel.Columns = {{"", "a", "", false}, {"", "b", "", false}};
  Select star;
  star.Distinct = true;
  From from;
  Join left;
  left.Type = LeftJoin;
  left.Table = Table{"u", "", false};
  left.ON = Where({P(Expr("u.id = t.uid"))});
  from.Joins.push_back(left);
  // Type stays unset, which gives a plain JOIN, and Using takes the place of the ON condition.
  Join using_join;
  using_join.Table = Table{"v", "", false};
  using_join.Using = {"id"};
  from.Joins.push_back(using_join);
  // With no columns the GROUP BY keyword is dropped, which leaves the space before HAVING at the
  // start of the expected text.
  GroupBy having;
  having.Having = {P(Gt("n", 1))};
  OrderBy order;
  // The flags after each column are descending and reorder, so only "a" gets DESC.
  order.Columns = {{{"", "a", "", false}, true, false}, {{"", "b", "", false}, false, false}};
  Insert ins;
  Values vals;
  vals.Columns = {{"", "a", "", false}, {"", "b", "", false}};
  vals.Values = {{1, 2}, {3, 4}};
  Values empty_vals;
  // Without assignments the primary key is assigned to itself, so SET is still followed by
  // something.
  Set empty_set;
  Delete del;
  del.Modifier = "LOW_PRIORITY";
  Update upd;
  struct Case {
    const char* name;
    // Points at the locals above, so each call reaches the clause's own Name and MergeClause.
    const Interface* v;
    std::string want;
  } cases[] = {
      {"select", &sel, R"(SELECT "a","b")"},
      {"select distinct no columns", &star, "SELECT *"},
      {"from with joins", &from, R"(FROM "t" LEFT JOIN "u" ON u.id = t.uid JOIN "v" USING ("id"))"},
      {"having only", &having, R"( HAVING "n" > $1)"},
      {"order", &order, R"(ORDER BY "a" DESC,"b")"},
      {"insert", &ins, R"(INSERT INTO "t")"},
      {"values", &vals, R"(("a","b") VALUES ($1,$2),($3,$4))"},
      {"default values", &empty_vals, "DEFAULT VALUES"},
      {"empty set", &empty_set, R"(SET "t"."id"="t"."id")"},
      {"delete", &del, "DELETE LOW_PRIORITY"},
      {"update", &upd, R"(UPDATE "t")"},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildClause(*c.v), c.want) << c.name;
}

TEST(ClauseSQL, OnConflictWorkedExample) {
  Insert ins;
  Values vals;
  vals.Columns = {{"", "a", "", false}, {"", "b", "", false}};
  vals.Values = {{1, 2}, {3, 4}};
  OnConflict oc;
  oc.Columns = {{"", "id", "", false}};
  // Given as b then a but written as a then b, because Assignments sorts by key. Each BuildClause
  // call numbers from $1 on its own, so the joined text reads as one statement only because VALUES
  // alone binds variables.
  oc.DoUpdates = Assignments({{"b", Expr("E2")}, {"a", Expr("E1")}});
  EXPECT_EQ(
      BuildClause(ins) + " " + BuildClause(vals) + " " + BuildClause(oc),
      R"(INSERT INTO "t" ("a","b") VALUES ($1,$2),($3,$4) ON CONFLICT ("id") DO UPDATE SET "a"=E1,"b"=E2)");

  OnConflict full;
  // No columns are given, so two spaces remain after ON CONFLICT, and the text ends in a space.
  // The comparison fixes both, along with the order of target filter, constraint, action and final
  // filter.
  full.TargetWhere = Where({P(Expr("x"))});
  full.OnConstraint = "uniq_c";
  full.DoNothing = true;
  full.Where = Where({P(Expr("y"))});
  EXPECT_EQ(BuildClause(full), "ON CONFLICT  WHERE x ON CONSTRAINT uniq_c DO NOTHING WHERE y ");
}

TEST(ClauseMerge, RulesPerClause) {
  // LIMIT: a zero limit keeps the existing one, a negative offset is 0.
  Clause c;
  Limit first;
  first.Limit = 10;
  first.Offset = 20;
  BuildClause(first, &c);
  // Its limit stays unset, so 10 survives, while the offset of -1 replaces the earlier 20 and no
  // OFFSET is written.
  Limit second;
  second.Offset = -1;
  EXPECT_EQ(BuildClause(second, &c), "LIMIT 10");
  // The name is empty although the text has LIMIT: the keyword comes from the expression, not from
  // the entry's name.
  EXPECT_EQ(c.Name, "");

  // WHERE appends after a copy of the existing list.
  Clause w;
  BuildClause(Where({P(Eq("a", 1))}), &w);
  // Holds the first Where across the merge. Its list must still have one condition afterwards,
  // since expressions may be shared and appending in place would change them for other holders.
  auto before = std::dynamic_pointer_cast<const Where>(w.Expression);
  EXPECT_EQ(BuildClause(Where({P(Eq("b", 2))}), &w), R"(WHERE "a" = $1 AND "b" = $2)");
  EXPECT_EQ(before->Exprs.size(), 1u);

  // ORDER BY: a Reorder column discards the earlier ones.
  Clause o;
  OrderBy o1;
  o1.Columns = {{{"", "a", "", false}, false, false}};
  BuildClause(o1, &o);
  OrderBy o2;
  o2.Columns = {{{"", "b", "", false}, false, false}};
  EXPECT_EQ(BuildClause(o2, &o), R"(ORDER BY "a","b")");
  OrderBy o3;
  o3.Columns = {{{"", "c", "", false}, false, true}};
  EXPECT_EQ(BuildClause(o3, &o), R"(ORDER BY "c")");

  // GROUP BY keeps its keyword only with columns.
  Clause g;
  GroupBy g1;
  g1.Having = {P(Gt("n", 1))};
  BuildClause(g1, &g);
  EXPECT_EQ(g.Name, "");
  // The entry lost its name but kept its condition. BuildClause sets the name again and g2 brings
  // a column, so both parts appear.
  GroupBy g2;
  g2.Columns = {{"", "k", "", false}};
  EXPECT_EQ(BuildClause(g2, &g), R"(GROUP BY "k" HAVING "n" > $1)");

  // SELECT with a DISTINCT expression stores the prefixed expression.
  Clause s;
  Select sd;
  sd.Distinct = true;
  sd.Expression = P(Expr("a, b"));
  EXPECT_EQ(BuildClause(sd, &s), "SELECT DISTINCT a, b");

  // INSERT keeps an existing modifier and table when the new one has none.
  Clause i;
  Insert i1;
  i1.Modifier = "IGNORE";
  i1.Table = Table{"x", "", false};
  BuildClause(i1, &i);
  EXPECT_EQ(BuildClause(Insert(), &i), R"(INSERT IGNORE INTO "x")");
}

TEST(ClauseSQL, AssignmentsAreSortedByKey) {
  Set s = Assignments({{"b", 2}, {"a", 1}, {"c", 3}});
  ASSERT_EQ(s.size(), 3u);
  // With three entries, a in front and c at the end leave only the middle for b.
  EXPECT_EQ(s[0].Column.Name, "a");
  EXPECT_EQ(s[2].Column.Name, "c");
}

// Where quoted text ends as PostgreSQL and MySQL read it; the servers'
// own readings are checked in the ORM's condition tests.
TEST(Quoting, QuotedTextEndsWhereTheServerEndsIt) {
  // The two sets differ on the backslash: for pg it escapes only in a string with an E prefix, so
  // a plain 'a\' is complete, while for my it escapes in ordinary literals but not inside
  // backquotes.
  constexpr SQLQuoting pg{.quotes = "'\"", .escapeStrings = true, .dollarQuotes = true};
  constexpr SQLQuoting my{.quotes = "'\"`", .backslashEscapes = true};
  struct Case {
    const char* name;
    std::string_view sql;
    // Byte offset where a quote may begin. QuotedEnd gets the whole text because earlier bytes
    // matter: in namE'a\' the E ends a word and is no prefix.
    size_t at;
    const SQLQuoting& quoting;
    // Empty when no quoted text begins at the offset, since QuotedEnd then returns the offset
    // itself.
    std::string_view quoted;
  } cases[] = {
      {"placeholder is no dollar quote", "a = $1 AND b", 4, pg, ""},
      {"dollar inside a word", "a$$b$$", 1, pg, ""},
      {"tagged dollar quote", "x $t$ '$$ $t$ y", 2, pg, "$t$ '$$ $t$"},
      {"open dollar quote runs to the end", "$$ a ?", 0, pg, "$$ a ?"},
      {"E within a word is no prefix", R"(namE'a\' ?)", 4, pg, R"('a\')"},
      {"escape string", R"(e'a\'' ?)", 1, pg, R"('a\'')"},
      {"backquote is text in PostgreSQL", "`a` ?", 0, pg, ""},
      {"no backslash escape in backquotes", R"(`a\` ?)", 0, my, R"(`a\`)"},
      {"open literal runs to the end", "'a ? b", 0, my, "'a ? b"},
  };
  for (const Case& c : cases) {
    size_t end = QuotedEnd(c.sql, c.at, c.quoting);
    EXPECT_EQ(c.sql.substr(c.at, end - c.at), c.quoted) << c.name;
  }
}

}  // namespace
}  // namespace norq::velmar::clause
