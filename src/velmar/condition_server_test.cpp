// Conditions against the test servers: raw SQL whose literals hold "?",
// "@name" or "$1", read the way each server reads its quoting, with every
// bound value coming back in its own place; and maps that fit no condition
// form, which fail instead of matching every row. Each run uses a table of
// its own (ormcond_*, suffixed with the process id).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>

#include "testing_velmar_step_models.h"
#include "velmar/schema/model.h"

namespace norq::velmar {

// One literal and one bound value read back.
struct OrmcondPair {
  std::string Lit;
  std::string V;
};
NORQ_RECORD(OrmcondPair, "velmartest", (Lit, ""), (V, ""));

struct OrmcondRow {
  reflect::GoInt ID = 0;
  std::string Name;
};
NORQ_RECORD(OrmcondRow, "velmartest", (ID, R"(velmar:"primaryKey;autoIncrement:false")"),
            (Name, ""));

namespace {

using steps::testing::RefOf;

DBPtr Server(const std::string& dialect) {
  schema::RegisterModel<OrmcondPair>();
  schema::RegisterModel<OrmcondRow>();
  return steps::testing::ServerDB(dialect);
}

#define OPEN_SERVER(db, dialect)                                                                 \
  DBPtr db = Server(dialect);                                                                    \
  if (!db) {                                                                                     \
    if (steps::testing::ServicesRequired()) FAIL() << "the " << dialect << " server is not set"; \
    GTEST_SKIP() << "the " << dialect << " test server is not set";                              \
  }

struct LiteralCase {
  std::string dialect;
  std::string name;
  std::string sql;
  clause::List vars;
  std::string lit;
};

void PrintTo(const LiteralCase& c, std::ostream* os) { *os << c.dialect << " " << c.name; }

const LiteralCase kLiteralCases[] = {
    {"postgres", "escape string", R"(SELECT E'a\'?' AS lit, ? AS v)", {"x"}, "a'?"},
    {"postgres", "backslash is text", R"(SELECT 'a\' AS lit, ? AS v)", {"x"}, R"(a\)"},
    {"postgres", "doubled quote", "SELECT 'it''s ?' AS lit, ? AS v", {"x"}, "it's ?"},
    {"postgres", "dollar quote", "SELECT $$it's ?$$ AS lit, ? AS v", {"x"}, "it's ?"},
    {"postgres", "tagged dollar quote", "SELECT $q$a'?$q$ AS lit, ? AS v", {"x"}, "a'?"},
    {"postgres",
     "quoted identifier",
     R"(SELECT t."a'?" AS lit, ? AS v FROM (SELECT 'k' AS "a'?") t)",
     {"x"},
     "k"},
    {"postgres",
     "named after an escape string",
     R"(SELECT E'\'@n' AS lit, @n AS v)",
     {clause::Named("n", "x")},
     "'@n"},
    // MySQL's placeholder is "?" itself, so a "?" taken from inside a
    // literal shows where a later list is expanded after it.
    {"mysql",
     "backslash quote",
     R"(SELECT 'a\'?' AS lit, ? AS v FROM DUAL WHERE 2 IN (?))",
     {"x", clause::List{1, 2}},
     "a'?"},
    {"mysql",
     "double-quoted text",
     R"(SELECT "b\"?" AS lit, ? AS v FROM DUAL WHERE 2 IN (?))",
     {"x", clause::List{1, 2}},
     R"(b"?)"},
    {"mysql",
     "escaped backslash",
     R"(SELECT 'c\\' AS lit, ? AS v FROM DUAL WHERE 2 IN (?))",
     {"x", clause::List{1, 2}},
     R"(c\)"},
    {"mysql",
     "doubled quote",
     "SELECT 'it''s ?' AS lit, ? AS v FROM DUAL WHERE 2 IN (?)",
     {"x", clause::List{1, 2}},
     "it's ?"},
    {"mysql",
     "backquoted identifier",
     "SELECT t.`a'?` AS lit, ? AS v FROM (SELECT 'k' AS `a'?`) t WHERE 2 IN (?)",
     {"x", clause::List{1, 2}},
     "k"},
    {"mysql",
     "named after a backslash quote",
     R"(SELECT 'a\'@n' AS lit, @n AS v)",
     {clause::Named("n", "x")},
     "a'@n"},
};

class Literals : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(Literals, PlaceholdersStayOutsideQuotedText) {
  const LiteralCase& c = GetParam();
  OPEN_SERVER(db, c.dialect);
  auto got = std::make_shared<OrmcondPair>();
  base::Error err = db->Raw(c.sql, c.vars)->Scan(RefOf(got))->Error;
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(got->Lit, c.lit);
  EXPECT_EQ(got->V, "x");
}

INSTANTIATE_TEST_SUITE_P(Servers, Literals, ::testing::ValuesIn(kLiteralCases),
                         [](const auto& info) {
                           std::string name = info.param.dialect + "_" + info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// A raw sub-query's own placeholders are renumbered after the outer
// statement's; a "$1" inside its escape string is text and stays.
TEST(SubQueryPG, PlaceholderInsideAnEscapeStringIsText) {
  OPEN_SERVER(db, "postgres");
  DBPtr sub = db->Raw(R"(SELECT E'\'$1' || ?::text)", {"y"});
  auto got = std::make_shared<OrmcondPair>();
  base::Error err = db->Raw("SELECT ? AS v, (?) AS lit", {"x", sub})->Scan(RefOf(got))->Error;
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(got->Lit, "'$1y");
  EXPECT_EQ(got->V, "x");
}

class MapConditions : public ::testing::TestWithParam<std::string> {};

// A map whose keys are not text names no columns: it stands for a primary
// key equal to the map, which no server can bind, so the statement fails
// and touches no row instead of running without a condition.
TEST_P(MapConditions, NonTextKeysFailAndTouchNothing) {
  OPEN_SERVER(db, GetParam());
  const std::string table = "ormcond_rows_" + std::to_string(::getpid());
  ASSERT_FALSE(db->Exec("DROP TABLE IF EXISTS " + table)->Error);
  ASSERT_FALSE(db->Exec("CREATE TABLE " + table + " (id bigint PRIMARY KEY, name text)")->Error);
  ASSERT_FALSE(db->Exec("INSERT INTO " + table + " (id, name) VALUES (1, 'a'), (2, 'b')")->Error);
  reflect::Map<reflect::GoInt, std::string> byNumber;
  byNumber[1] = "a";
  const reflect::Dynamic conditions[] = {
      reflect::Dynamic::Of(byNumber),
      reflect::Dynamic::Of(reflect::Map<reflect::GoInt, std::string>::Empty()),
      reflect::Dynamic::Of(reflect::Map<bool, reflect::Dynamic>{{true, reflect::Dynamic::Of(1)}}),
  };
  for (const reflect::Dynamic& cond : conditions) {
    auto found = std::make_shared<reflect::Slice<OrmcondRow>>();
    DBPtr r = db->Table(table)->Where(cond)->Find(RefOf(found));
    EXPECT_TRUE(r->Error);
    EXPECT_TRUE(found->empty());
    r = db->Table(table)->Delete(reflect::Dynamic::Of(OrmcondRow{}), {cond});
    EXPECT_TRUE(r->Error);
    EXPECT_EQ(r->RowsAffected, 0);
  }
  int64_t n = -1;
  ASSERT_FALSE(db->Table(table)->Count(&n)->Error);
  EXPECT_EQ(n, 2);
  ASSERT_FALSE(db->Exec("DROP TABLE IF EXISTS " + table)->Error);
}

INSTANTIATE_TEST_SUITE_P(Servers, MapConditions, ::testing::Values("postgres", "mysql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace norq::velmar
