// The PostgreSQL migrator against the test server, in a schema of the
// test's own: a model migrated onto an empty schema, onto a table that
// differs from it, a lookup that fails, and the catalogue-backed
// operations.
#include "dialect/postgres/migrator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "dialect/postgres/catalogue.h"
#include "dialect/postgres/dialector.h"
#include "dialect/sql_pool.h"
#include "sql/postgres/connector.h"
#include "testing_velmar_migrator_capture.h"
#include "velmar/schema/model.h"
#include "velmar/statement.h"

namespace norq::dialect::postgres {

// The referenced side of the foreign key. With an empty tag, ID still becomes a bigserial primary
// key.
struct MigrPgCompany {
  reflect::GoInt ID = 0;
  std::string Name;
};
NORQ_RECORD(MigrPgCompany, "migrtest", (ID, ""), (Name, R"(velmar:"size:64;not null")"));

// Covers in one model what the migrator has to handle: a plain and a unique index, a default, a
// check, a column comment, a map stored as text and a relation to MigrPgCompany.
struct MigrPgWidget {
  reflect::GoInt ID = 0;
  std::string Name;
  std::string Code;
  reflect::GoInt Age = 0;
  reflect::Map<std::string, std::string> Meta;
  reflect::GoInt CompanyID = 0;
  MigrPgCompany Company;
};
// CompanyID and Company together give the foreign key fk_migr_pg_widgets_company; Company adds no
// column of its own.
NORQ_RECORD(MigrPgWidget, "migrtest", (ID, ""),
            (Name, R"(velmar:"size:100;not null;index:idx_widget_name")"),
            (Code, R"(velmar:"uniqueIndex;default:'x'")"),
            (Age, R"(velmar:"check:age_positive,age > 0;comment:years of use")"), (Meta, ""),
            (CompanyID, ""), (Company, ""));

namespace {

using velmar::clause::Value;
using velmar::migrator::kAlterExistingColumns;

Value Widget() { return reflect::Dynamic::Of(MigrPgWidget{}); }
Value Company() { return reflect::Dynamic::Of(MigrPgCompany{}); }

// The statements that change the schema, in the order sent.
std::vector<std::string> Changes(const velmar::migrator::testing::Capture& log) {
  std::vector<std::string> out;
  for (const std::string& s : log.Statements()) {
    // Searching backwards from position 0 tests for a prefix, so a statement with SELECT further
    // inside still counts as a change.
    if (s.rfind("SELECT", 0) != 0) out.push_back(s);
  }
  return out;
}

// Uses two connections: admin_ creates and drops the schema, and db_ works inside it through its
// search path. The log captures what db_ sends, so a test clears it before the step it wants to
// observe.
class PgMigratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dsn = std::getenv("NORQ_TEST_PG_DSN");
    if (dsn == nullptr) {
      // Without a server the tests are skipped, unless the environment says services are required;
      // then a missing DSN is a failure, so that such a run cannot pass by skipping.
      const char* req = std::getenv("NORQ_TEST_REQUIRE_SERVICES");
      if (req != nullptr && std::string(req) == "1") FAIL() << "NORQ_TEST_PG_DSN is not set";
      GTEST_SKIP() << "NORQ_TEST_PG_DSN is not set";
    }
    velmar::schema::RegisterModel<MigrPgCompany>();
    velmar::schema::RegisterModel<MigrPgWidget>();
    admin_ = sql::OpenDB(sql::postgres::NewConnector(dsn));
    // The process id keeps test runs going on at the same time apart. Tests within one process
    // reuse the name one after another, and the DROP below also clears what a broken-off run left
    // behind.
    schema_ = "migr_s" + std::to_string(::getpid());
    Exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    Exec("CREATE SCHEMA " + schema_);
    // Unqualified table names resolve to the test's schema through this setting. It is appended as
    // a keyword and value, so the DSN in the environment must have that form and not be a URL.
    dsn_ = std::string(dsn) + " options='-c search_path=" + schema_ + "'";
    log_ = std::make_shared<velmar::migrator::testing::Capture>();
    db_ = velmar::migrator::testing::OpenWith(Open(dsn_), log_, false);
    ASSERT_TRUE(db_);
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp, when admin_ is still null.
    if (admin_) Exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
  }
  void Exec(const std::string& q) {
    base::Error err = admin_->ExecContext(base::Background(), q);
    // A fatal assertion in a helper leaves just the helper; the calling test goes on.
    ASSERT_FALSE(err) << q << ": " << err.Message();
  }
  // The table's columns as "name type" and whether each is nullable.
  std::vector<std::string> Columns(const std::string& table) {
    SQLDBPool pool(admin_);
    std::vector<CatalogueColumn> cols;
    // admin_ does not have the test's search path, so the table must be named with its schema.
    EXPECT_FALSE(ColumnTypes(base::Background(), pool, schema_ + "." + table, &cols));
    std::vector<std::string> out;
    for (const auto& c : cols) {
      out.push_back(c.Name + " " + c.ColumnType + (c.Nullable ? "" : " not null"));
    }
    return out;
  }

  std::shared_ptr<sql::DB> admin_;
  std::string schema_;
  std::string dsn_;
  std::shared_ptr<velmar::migrator::testing::Capture> log_;
  velmar::DBPtr db_;
};

TEST_F(PgMigratorTest, AutoMigrateOnAnEmptySchema) {
  ASSERT_FALSE(db_->AutoMigrate({Widget()}));
  // The referenced model comes first; each index gets a statement of its
  // own after its table.
  EXPECT_EQ(Changes(*log_),
            (std::vector<std::string>{
                R"(CREATE TABLE "migr_pg_companies" ("id" bigserial,"name" varchar(64) NOT NULL,)"
                R"(PRIMARY KEY ("id")))",
                R"(CREATE TABLE "migr_pg_widgets" ("id" bigserial,"name" varchar(100) NOT NULL,)"
                R"("code" text DEFAULT 'x',"age" bigint,"meta" text,"company_id" bigint,)"
                R"(PRIMARY KEY ("id"),CONSTRAINT "fk_migr_pg_widgets_company" FOREIGN KEY )"
                R"(("company_id") REFERENCES "migr_pg_companies"("id"),CONSTRAINT )"
                R"("age_positive" CHECK (age > 0)))",
                R"(CREATE INDEX IF NOT EXISTS "idx_widget_name" ON "migr_pg_widgets" ("name"))",
                R"(CREATE UNIQUE INDEX IF NOT EXISTS "idx_migr_pg_widgets_code" ON )"
                R"("migr_pg_widgets" ("code"))",
                R"(COMMENT ON COLUMN "migr_pg_widgets"."age" IS 'years of use')",
            }));
  // The server reports bigserial as bigint, and the primary key makes id not null without the
  // model saying so.
  EXPECT_EQ(
      Columns("migr_pg_widgets"),
      (std::vector<std::string>{"id bigint not null", "name character varying(100) not null",
                                "code text", "age bigint", "meta text", "company_id bigint"}));

  auto m = db_->Migrator();
  EXPECT_TRUE(m->HasTable(Widget()));
  // A field name finds the index declared on that field, and the next line uses the index's own
  // name; both forms must work.
  EXPECT_TRUE(m->HasIndex(Widget(), "Name"));
  EXPECT_TRUE(m->HasIndex(Widget(), "idx_migr_pg_widgets_code"));
  EXPECT_TRUE(m->HasConstraint(Widget(), "age_positive"));
  EXPECT_TRUE(m->HasConstraint(Widget(), "fk_migr_pg_widgets_company"));
  EXPECT_TRUE(m->HasColumn(Widget(), "CompanyID"));
  // A name the model does not know is passed on to the catalogue as it is, and is not found there.
  EXPECT_FALSE(m->HasColumn(Widget(), "nothing"));

  // A second run finds everything in place: nothing sent, nothing to warn.
  log_->Clear();
  // This holds only while the types read back equal the model's canonical ones: varchar(100) must
  // compare equal to character varying(100), or each run would warn again.
  ASSERT_FALSE(db_->AutoMigrate({Widget()}));
  // The message after the check is evaluated only on failure, when the list has a first element to
  // show.
  EXPECT_TRUE(Changes(*log_).empty()) << Changes(*log_)[0];
  EXPECT_TRUE(log_->Warnings().empty()) << log_->Warnings()[0];
}

TEST_F(PgMigratorTest, AnExistingTableOnlyGainsColumns) {
  // Differs from the model on purpose: name is nullable text, code has another type, extra is not
  // in the model, and age, meta and company_id are missing.
  Exec("CREATE TABLE " + schema_ +
       ".migr_pg_widgets (id bigserial PRIMARY KEY, name text, code varchar(255), "
       "extra jsonb)");
  // Creates the referenced table beforehand and then clears the log, so the statements examined
  // below concern the widget table.
  ASSERT_FALSE(db_->Migrator()->CreateTable({Company()}));
  log_->Clear();
  ASSERT_FALSE(db_->AutoMigrate({Widget()}));

  std::vector<std::string> changes = Changes(*log_);
  for (const std::string& s : changes) {
    EXPECT_EQ(s.find("ALTER COLUMN"), std::string::npos) << s;
  }
  auto has = [&](const std::string& s) {
    return std::find(changes.begin(), changes.end(), s) != changes.end();
  };
  EXPECT_TRUE(has(R"(ALTER TABLE "migr_pg_widgets" ADD "age" bigint)"));
  EXPECT_TRUE(has(R"(ALTER TABLE "migr_pg_widgets" ADD "meta" text)"));
  EXPECT_TRUE(has(R"(ALTER TABLE "migr_pg_widgets" ADD "company_id" bigint)"));
  // New columns go to the end, after extra, in model order. The existing ones keep their type and
  // nullability, and the unknown column is not dropped.
  EXPECT_EQ(
      Columns("migr_pg_widgets"),
      (std::vector<std::string>{"id bigint not null", "name text", "code character varying(255)",
                                "extra jsonb", "age bigint", "meta text", "company_id bigint"}));

  std::string warnings;
  for (const std::string& w : log_->Warnings()) warnings += w + "\n";
  // The two columns are reported differently: name by the general message about a difference, code
  // by the one that names both types.
  EXPECT_NE(warnings.find(R"(column "name" of table "migr_pg_widgets" differs from the model)"),
            std::string::npos)
      << warnings;
  EXPECT_NE(warnings.find(R"(column "code" of table "migr_pg_widgets" has type )"
                          R"t("character varying(255)", the model "text")t"),
            std::string::npos)
      << warnings;

  // A caller that owns its tables may let the migrator bring them in line.
  log_->Clear();
  // Set passes the option along with the handle it returns, so the permission to alter applies to
  // this call. SET NOT NULL on name succeeds because the table has no rows.
  ASSERT_FALSE(db_->Set(std::string(kAlterExistingColumns), true)->AutoMigrate({Widget()}));
  // name and code now match the model, while extra stays even with altering allowed.
  EXPECT_EQ(Columns("migr_pg_widgets"),
            (std::vector<std::string>{"id bigint not null", "name character varying(100) not null",
                                      "code text", "extra jsonb", "age bigint", "meta text",
                                      "company_id bigint"}));
}

TEST_F(PgMigratorTest, AFailedLookupIsNoMissingTable) {
  ASSERT_FALSE(db_->AutoMigrate({Company()}));
  std::shared_ptr<sql::DB> conn;
  ASSERT_FALSE(db_->SQLDB(&conn));
  // The handle shares this client, so closing it makes the following lookups fail although the
  // table exists.
  ASSERT_FALSE(conn->Close());

  base::Error err;
  // The result is false either way; the error is what tells a failed lookup from a missing table.
  EXPECT_FALSE(db_->Migrator()->HasTable(Company(), &err));
  EXPECT_TRUE(err);
  log_->Clear();
  // AutoMigrate must pass the lookup's error on and send no CREATE TABLE on the strength of it.
  EXPECT_TRUE(db_->AutoMigrate({Company()}));
  EXPECT_TRUE(Changes(*log_).empty());
}

TEST_F(PgMigratorTest, CatalogueOperations) {
  ASSERT_FALSE(db_->AutoMigrate({Widget()}));
  auto m = db_->Migrator();
  // Ties the test to a server whose DSN points at a database named norq.
  EXPECT_EQ(m->CurrentDatabase(), "norq");

  // GetTables is called on the dialect's own class, and the cast also proves that the handle
  // returns that migrator.
  auto* pg = dynamic_cast<Migrator*>(m.get());
  ASSERT_NE(pg, nullptr);
  std::vector<std::string> tables;
  ASSERT_FALSE(pg->GetTables(&tables));
  EXPECT_EQ(tables, (std::vector<std::string>{"migr_pg_companies", "migr_pg_widgets"}));

  std::vector<velmar::IndexPtr> indexes;
  ASSERT_FALSE(m->GetIndexes(Widget(), &indexes));
  std::vector<std::string> names;
  for (const auto& i : indexes) names.push_back(i->Name());
  // The list comes in name order and includes the index PostgreSQL makes for the primary key,
  // which the model does not declare.
  EXPECT_EQ(names, (std::vector<std::string>{"idx_migr_pg_widgets_code", "idx_widget_name",
                                             "migr_pg_widgets_pkey"}));

  std::vector<velmar::ColumnTypePtr> columns;
  ASSERT_FALSE(m->ColumnTypes(Widget(), &columns));
  ASSERT_EQ(columns.size(), 6u);
  std::string comment, def;
  // Columns come in table order counted from zero, so 3 is age and 2 is code.
  EXPECT_TRUE(columns[3]->Comment(&comment));
  EXPECT_EQ(comment, "years of use");
  EXPECT_TRUE(columns[2]->DefaultValue(&def));
  // The server adds a cast to the stored default; the migrator must hand back the bare text.
  EXPECT_EQ(def, "x");

  ASSERT_FALSE(m->RenameIndex(Widget(), "idx_widget_name", "idx_widget_name2"));
  // The new name is not in the model, so this also checks that an unknown index name is looked up
  // literally.
  EXPECT_TRUE(m->HasIndex(Widget(), "idx_widget_name2"));
  ASSERT_FALSE(m->DropIndex(Widget(), "idx_widget_name2"));
  EXPECT_FALSE(m->HasIndex(Widget(), "idx_widget_name2"));
  // The steps from here on change the table and build on one another, so their order matters:
  // meta2 exists only after the rename.
  ASSERT_FALSE(m->DropConstraint(Widget(), "age_positive"));
  EXPECT_FALSE(m->HasConstraint(Widget(), "age_positive"));
  ASSERT_FALSE(m->RenameColumn(Widget(), "meta", "meta2"));
  EXPECT_TRUE(m->HasColumn(Widget(), "meta2"));
  ASSERT_FALSE(m->DropColumn(Widget(), "meta2"));
  EXPECT_FALSE(m->HasColumn(Widget(), "meta2"));

  // The shard of a day: the table named on the handle, the model's columns.
  ASSERT_FALSE(db_->Table("migr_pg_widgets_20260101")->Migrator()->CreateTable({Company()}));
  // A plain string stands for a table without a model.
  EXPECT_TRUE(m->HasTable(Value("migr_pg_widgets_20260101")));
  EXPECT_FALSE(m->HasTable(Value("migr_pg_nothing")));

  // Dropping the referenced table takes the foreign key with it.
  ASSERT_FALSE(m->DropTable({Company(), Value("migr_pg_widgets_20260101")}));
  EXPECT_FALSE(m->HasTable(Company()));
  // The widget table is still there; only its constraint went, through CASCADE.
  EXPECT_FALSE(m->HasConstraint(Widget(), "fk_migr_pg_widgets_company"));
}

TEST_F(PgMigratorTest, TasksMigrateThroughOneHandle) {
  // Each task its own day shard of the same model, all at once.
  std::vector<std::thread> tasks;
  // Sized before the threads start, so each task writes its own element and the vector does not
  // move; no lock is needed.
  std::vector<base::Error> errs(4);
  for (size_t i = 0; i < errs.size(); i++) {
    // The index is captured by value, as the loop changes it while the tasks run.
    tasks.emplace_back([&, i] {
      std::string table = "migr_pg_widgets_2026010" + std::to_string(i + 1);
      // Table gives each task a handle of its own, so the tasks share db_ but not the statement
      // that carries the table name.
      errs[i] = db_->Table(table)->AutoMigrate({Company()});
    });
  }
  // Joining first makes the tasks' results visible to this thread before they are read.
  for (auto& t : tasks) t.join();
  for (size_t i = 0; i < errs.size(); i++) {
    EXPECT_FALSE(errs[i]) << errs[i].Message();
    EXPECT_TRUE(
        db_->Migrator()->HasTable(Value("migr_pg_widgets_2026010" + std::to_string(i + 1))));
  }
}

// The expected texts are the server's spellings. The last case shows the refusal: a type followed
// by a constraint yields an empty string instead of a guess.
TEST(PgCanonicalType, ReadsTheDialectsSpellings) {
  struct Case {
    const char* type;
    const char* want;
  };
  const Case cases[] = {
      {"bigserial", "bigint"},
      {"serial", "integer"},
      {"varchar(100)", "character varying(100)"},
      {"timestamptz", "timestamp with time zone"},
      {"timestamptz(3)", "timestamp(3) with time zone"},
      {"numeric(10)", "numeric(10,0)"},
      {"numeric(10,2)", "numeric(10,2)"},
      {"double precision", "double precision"},
      {"BOOLEAN", "boolean"},
      {"jsonb", "jsonb"},
      {"text primary key", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CanonicalType(c.type), c.want) << c.type;
}

}  // namespace
}  // namespace norq::dialect::postgres
