// The MySQL migrator against the test MariaDB, on tables of the test's own
// (migr_my_*): a model migrated onto no table and onto a table that
// differs from it, and the operations the dialect spells its own way.
#include "dialect/mysql/migrator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "base/env.h"
#include "dialect/mysql/catalogue.h"
#include "dialect/mysql/dialector.h"
#include "testing_velmar_migrator_capture.h"
#include "velmar/schema/model.h"
#include "velmar/statement.h"

namespace norq::dialect::mysql {

// The table that widgets refer to; the foreign key requires it to exist before theirs.
struct MigrMyCompany {
  reflect::GoInt ID = 0;
  std::string Name;
};
NORQ_RECORD(MigrMyCompany, "migrtest", (ID, ""), (Name, R"(velmar:"size:64;not null")"));

// CompanyID and Company together make the foreign key fk_migr_my_widgets_company, and the map in
// Meta is stored as longtext.
struct MigrMyWidget {
  reflect::GoInt ID = 0;
  std::string Name;
  std::string Code;
  reflect::GoInt Age = 0;
  reflect::Map<std::string, std::string> Meta;
  reflect::GoInt CompanyID = 0;
  MigrMyCompany Company;
};
// The unique index has no name in its tag and gets idx_migr_my_widgets_code, made from table and
// column, while the other index and the check bring their own names. The tests below rely on both
// kinds.
NORQ_RECORD(MigrMyWidget, "migrtest", (ID, ""),
            (Name, R"(velmar:"size:100;not null;index:idx_widget_name")"),
            (Code, R"(velmar:"size:32;uniqueIndex;default:'x'")"),
            (Age, R"(velmar:"check:age_positive,age > 0;comment:years of use")"), (Meta, ""),
            (CompanyID, ""), (Company, ""));

namespace {

using velmar::clause::Value;

// An empty record is enough, since migration looks at its type and not at its values.
Value Widget() { return reflect::Dynamic::Of(MigrMyWidget{}); }
Value Company() { return reflect::Dynamic::Of(MigrMyCompany{}); }

// Leaves out the catalogue reads, which begin with SELECT, so that an empty result means the
// migration changed nothing.
std::vector<std::string> Changes(const velmar::migrator::testing::Capture& log) {
  std::vector<std::string> out;
  for (const std::string& s : log.Statements()) {
    if (s.rfind("SELECT", 0) != 0) out.push_back(s);
  }
  return out;
}

// Gives each test a database that SetUp creates and TearDown drops. The log is shared by every
// handle opened on it, so tests clear it just before the statements they want to compare.
class MyMigratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (base::Getenv("NORQ_TEST_MYSQL_HOST").empty()) {
      // Without a server the tests are skipped, unless the environment demands one; then a missing
      // host is a failure and cannot pass unnoticed.
      if (base::Getenv("NORQ_TEST_REQUIRE_SERVICES") == "1")
        FAIL() << "NORQ_TEST_MYSQL_HOST is not set";
      GTEST_SKIP() << "NORQ_TEST_MYSQL_HOST is not set";
    }
    velmar::schema::RegisterModel<MigrMyCompany>();
    velmar::schema::RegisterModel<MigrMyWidget>();
    // The tables' names are fixed by the expected statements, so each test
    // process migrates in a database of its own.
    const std::string server = base::Getenv("NORQ_TEST_MYSQL_USER") + ":" +
                               base::Getenv("NORQ_TEST_MYSQL_PASSWORD") + "@tcp(" +
                               base::Getenv("NORQ_TEST_MYSQL_HOST") + ":" +
                               base::Getenv("NORQ_TEST_MYSQL_PORT") + ")/";
    database_ = "migr_my_" + std::to_string(::getpid());
    log_ = std::make_shared<velmar::migrator::testing::Capture>();
    // The first handle opens the configured database, because the test's own does not exist until
    // the statement below has run. The second handle then opens the new one.
    velmar::DBPtr shared = velmar::migrator::testing::OpenWith(
        Open(server + base::Getenv("NORQ_TEST_MYSQL_DB") + "?parseTime=true"), log_, false);
    ASSERT_TRUE(shared);
    Exec(*shared, "CREATE DATABASE IF NOT EXISTS `" + database_ + "`");
    db_ = velmar::migrator::testing::OpenWith(Open(server + database_ + "?parseTime=true"), log_,
                                              false);
    ASSERT_TRUE(db_);
    // Removes the CREATE DATABASE statement and whatever the two openings logged, so each test
    // starts from an empty log.
    log_->Clear();
  }
  void TearDown() override {
    // TearDown runs even when SetUp skipped or failed, and db_ is null then.
    if (db_) Exec(*db_, "DROP DATABASE IF EXISTS `" + database_ + "`");
  }
  // A failed ASSERT leaves only this helper: the test is marked as failed but goes on with its
  // next line.
  static void Exec(velmar::DB& db, const std::string& q) {
    base::Error err = db.Exec(q)->Error;
    ASSERT_FALSE(err) << q << ": " << err.Message();
  }
  void Exec(const std::string& q) {
    base::Error err = db_->Exec(q)->Error;
    ASSERT_FALSE(err) << q << ": " << err.Message();
  }
  // Reads the columns back from the server, so it shows what the statements did and not what the
  // model says. A line looks like "name varchar(100) not null", in the order the catalogue gives.
  std::vector<std::string> Columns(const std::string& table) {
    std::vector<CatalogueColumn> cols;
    // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
    EXPECT_FALSE(ColumnTypes(base::Background(), *db_->Config->ConnPool, table, &cols));
    std::vector<std::string> out;
    for (const auto& c : cols) {
      out.push_back(c.Name + " " + c.ColumnType + (c.Nullable ? "" : " not null"));
    }
    return out;
  }

  std::string database_;
  std::shared_ptr<velmar::migrator::testing::Capture> log_;
  velmar::DBPtr db_;
};

TEST_F(MyMigratorTest, AutoMigrateOnNoTable) {
  // Only the widget is passed, yet the company table is created too, and first, because the
  // widget's foreign key refers to it.
  ASSERT_FALSE(db_->AutoMigrate({Widget()}));
  EXPECT_EQ(Changes(*log_),
            (std::vector<std::string>{
                "CREATE TABLE `migr_my_companies` (`id` bigint AUTO_INCREMENT,`name` varchar(64) "
                "NOT NULL,PRIMARY KEY (`id`))",
                "CREATE TABLE `migr_my_widgets` (`id` bigint AUTO_INCREMENT,`name` varchar(100) "
                "NOT NULL,`code` varchar(32) DEFAULT 'x',`age` bigint COMMENT 'years of use',"
                "`meta` longtext,`company_id` bigint,PRIMARY KEY (`id`),UNIQUE INDEX "
                "idx_migr_my_widgets_code (`code`),INDEX idx_widget_name (`name`),CONSTRAINT "
                "`fk_migr_my_widgets_company` FOREIGN KEY (`company_id`) REFERENCES "
                "`migr_my_companies`(`id`),CONSTRAINT `age_positive` CHECK (age > 0))",
            }));
  auto m = db_->Migrator();
  EXPECT_TRUE(m->HasTable(Widget()));
  // Indexes and constraints can be asked for by field name as well as by their own: Name finds
  // idx_widget_name, and Company below finds the foreign key.
  EXPECT_TRUE(m->HasIndex(Widget(), "Name"));
  EXPECT_TRUE(m->HasConstraint(Widget(), "age_positive"));
  EXPECT_TRUE(m->HasConstraint(Widget(), "Company"));
  EXPECT_TRUE(m->HasColumn(Widget(), "CompanyID"));

  log_->Clear();
  // A second run over an up-to-date table must send no change and give no warning. The [0] in the
  // messages is evaluated only on failure, when there is an element to show.
  ASSERT_FALSE(db_->AutoMigrate({Widget()}));
  EXPECT_TRUE(Changes(*log_).empty()) << Changes(*log_)[0];
  EXPECT_TRUE(log_->Warnings().empty()) << log_->Warnings()[0];
}

TEST_F(MyMigratorTest, AnExistingTableOnlyGainsColumns) {
  ASSERT_FALSE(db_->Migrator()->CreateTable({Company()}));
  // The table differs in each way the test needs: name is wider and nullable, code lacks its
  // unique index, age, meta and company_id are absent, and extra is not in the model.
  Exec(
      "CREATE TABLE migr_my_widgets (id bigint AUTO_INCREMENT PRIMARY KEY, name varchar(255), "
      "code varchar(32) DEFAULT 'x', extra text)");
  log_->Clear();
  ASSERT_FALSE(db_->AutoMigrate({Widget()}));
  std::vector<std::string> changes = Changes(*log_);
  for (const std::string& s : changes) {
    EXPECT_EQ(s.find("MODIFY"), std::string::npos) << s;
  }
  auto has = [&](const std::string& s) {
    return std::find(changes.begin(), changes.end(), s) != changes.end();
  };
  EXPECT_TRUE(has("ALTER TABLE `migr_my_widgets` ADD `age` bigint COMMENT 'years of use'"));
  EXPECT_TRUE(has("ALTER TABLE `migr_my_widgets` ADD `meta` longtext"));
  // The new columns are added at the end, extra is kept, and name still has its old size and
  // nullability.
  EXPECT_EQ(Columns("migr_my_widgets"),
            (std::vector<std::string>{"id bigint(20) not null", "name varchar(255)",
                                      "code varchar(32)", "extra text", "age bigint(20)",
                                      "meta longtext", "company_id bigint(20)"}));
  // The unique index comes after the columns are compared, so the column
  // is reported as it was found.
  EXPECT_EQ(log_->Warnings(),
            (std::vector<std::string>{
                R"(column "name" of table "migr_my_widgets" differs from the model (size 255, )"
                R"(model 100; nullable, model NOT NULL): left unchanged)",
                R"(column "code" of table "migr_my_widgets" differs from the model (unique )"
                R"(false, model true): left unchanged)"}));

  // With this setting the same migration may alter what it only warned about before, so name goes
  // from a nullable varchar(255) to varchar(100) not null.
  ASSERT_FALSE(db_->Set("velmar:alter_existing_columns", true)->AutoMigrate({Widget()}));
  EXPECT_EQ(Columns("migr_my_widgets")[1], "name varchar(100) not null");
}

// The steps build on one another: the column and index renamed in one step are used under their
// new names in the next, so their order matters.
TEST_F(MyMigratorTest, DialectOperations) {
  ASSERT_FALSE(db_->AutoMigrate({Widget()}));
  auto m = db_->Migrator();
  EXPECT_EQ(m->CurrentDatabase(), database_);
  // The cast checks that the handle hands out this dialect's migrator and not the generic one.
  auto* my = dynamic_cast<Migrator*>(m.get());
  ASSERT_NE(my, nullptr);
  std::vector<std::string> tables;
  ASSERT_FALSE(my->GetTables(&tables));
  EXPECT_NE(std::find(tables.begin(), tables.end(), "migr_my_widgets"), tables.end());

  // Given by its own name, this is a check and goes by DROP CONSTRAINT. The next call names the
  // relation field Company and goes by DROP FOREIGN KEY.
  ASSERT_FALSE(m->DropConstraint(Widget(), "age_positive"));
  EXPECT_FALSE(m->HasConstraint(Widget(), "age_positive"));
  ASSERT_FALSE(m->DropConstraint(Widget(), "Company"));
  EXPECT_FALSE(m->HasConstraint(Widget(), "Company"));
  // The model has no old_name, so the column keeps the definition the server has for it.
  ASSERT_FALSE(m->RenameColumn(Widget(), "name", "old_name"));
  EXPECT_TRUE(m->HasColumn(Widget(), "old_name"));
  log_->Clear();
  // Name is a field of the model, so the rename goes by CHANGE, with the column name and type
  // taken from the model.
  ASSERT_FALSE(m->RenameColumn(Widget(), "old_name", "Name"));
  EXPECT_EQ(Changes(*log_), std::vector<std::string>{"ALTER TABLE `migr_my_widgets` CHANGE "
                                                     "`old_name` `name` varchar(100) NOT NULL"});
  ASSERT_FALSE(m->RenameIndex(Widget(), "idx_widget_name", "idx_widget_name2"));
  EXPECT_TRUE(m->HasIndex(Widget(), "idx_widget_name2"));
  ASSERT_FALSE(m->DropIndex(Widget(), "idx_widget_name2"));
  EXPECT_FALSE(m->HasIndex(Widget(), "idx_widget_name2"));

  // The table set on the handle replaces the model's own, so the company's columns are created
  // under another name. A plain string is then enough to ask for that table.
  ASSERT_FALSE(db_->Table("migr_my_widgets_20260101")->Migrator()->CreateTable({Company()}));
  EXPECT_TRUE(m->HasTable(Value("migr_my_widgets_20260101")));
  EXPECT_FALSE(m->HasTable(Value("migr_my_nothing")));

  // Foreign-key checks are off while tables go, so a referenced table may
  // go first.
  ASSERT_FALSE(db_->AutoMigrate({Widget()}));
  ASSERT_FALSE(m->DropTable({Widget(), Company()}));
  EXPECT_FALSE(m->HasTable(Company()));
  EXPECT_FALSE(m->HasTable(Widget()));
}

// The rename forms for servers without RENAME INDEX and RENAME COLUMN, run
// on MariaDB (which has both): the index and the column keep what they
// were under their new names.
TEST_F(MyMigratorTest, RenamesWithoutRenameIndexOrRenameColumn) {
  const std::string server = base::Getenv("NORQ_TEST_MYSQL_USER") + ":" +
                             base::Getenv("NORQ_TEST_MYSQL_PASSWORD") + "@tcp(" +
                             base::Getenv("NORQ_TEST_MYSQL_HOST") + ":" +
                             base::Getenv("NORQ_TEST_MYSQL_PORT") + ")/";
  // The settings have to be in place when the dialect opens, hence a second handle on the same
  // database. The server would support both renames, so the switches are turned on by hand, and
  // reading its version does not turn them off again.
  Config settings;
  settings.DSN = server + database_ + "?parseTime=true";
  settings.DontSupportRenameIndex = true;
  settings.DontSupportRenameColumn = true;
  auto dialect = New(settings);
  velmar::DBPtr db = velmar::migrator::testing::OpenWith(dialect, log_, false);
  ASSERT_TRUE(db);
  EXPECT_NE(dialect->ServerVersion().find("MariaDB"), std::string::npos)
      << dialect->ServerVersion();
  ASSERT_FALSE(db->AutoMigrate({Widget()}));
  // Adds what the model lacks: a column whose definition only the server knows, and an index of
  // two columns of which the first is cut to 4 characters.
  Exec(*db,
       "ALTER TABLE migr_my_widgets ADD COLUMN note varchar(20) NOT NULL DEFAULT 'n', "
       "ADD INDEX idx_note_name (note(4), name)");
  auto m = db->Migrator();
  log_->Clear();

  ASSERT_FALSE(m->RenameIndex(Widget(), "idx_note_name", "idx_note_name2"));
  // The unique index comes from the model's migration; its new form must say UNIQUE, or duplicates
  // would be let in from then on.
  ASSERT_FALSE(m->RenameIndex(Widget(), "idx_migr_my_widgets_code", "idx_code2"));
  // A column the model does not know: its definition comes from the server.
  ASSERT_FALSE(m->RenameColumn(Widget(), "note", "remark"));
  EXPECT_EQ(Changes(*log_),
            (std::vector<std::string>{
                "ALTER TABLE `migr_my_widgets` DROP INDEX `idx_note_name`, ADD INDEX "
                "`idx_note_name2` (`note`(4), `name`)",
                "ALTER TABLE `migr_my_widgets` DROP INDEX `idx_migr_my_widgets_code`, ADD UNIQUE "
                "INDEX `idx_code2` (`code`)",
                "ALTER TABLE `migr_my_widgets` CHANGE `note` `remark` varchar(20) NOT NULL DEFAULT "
                "'n'"}));
  // The statements alone do not prove the result, so the index is read back: two columns, the
  // first still with its prefix of 4.
  std::vector<CatalogueIndexColumn> index;
  ASSERT_FALSE(IndexColumns(base::Background(), *db->Config->ConnPool, "migr_my_widgets",
                            "idx_note_name2", &index));
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0].SubPart, 4);
  EXPECT_FALSE(m->HasIndex(Widget(), "idx_note_name"));
  std::vector<CatalogueIndexColumn> code;
  ASSERT_FALSE(IndexColumns(base::Background(), *db->Config->ConnPool, "migr_my_widgets",
                            "idx_code2", &code));
  ASSERT_EQ(code.size(), 1u);
  // Uniqueness has survived the drop and the add.
  EXPECT_TRUE(code[0].Unique);
  const std::vector<std::string> columns = Columns("migr_my_widgets");
  EXPECT_NE(std::find(columns.begin(), columns.end(), "remark varchar(20) not null"),
            columns.end());
  // An Error is true when it holds a failure: the catalogue has no columns for this index, so the
  // rename is refused before any ALTER is sent.
  EXPECT_TRUE(m->RenameIndex(Widget(), "no_such_index", "x"));
}

}  // namespace
}  // namespace norq::dialect::mysql
