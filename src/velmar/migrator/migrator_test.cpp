// The generic migrator in dry run over PostgreSQL's quoting and types: the
// SQL texts it sends, the order of models, the column comparison, and the
// lookups that fail.
#include "velmar/migrator/migrator.h"

#include <gtest/gtest.h>

#include "testing_velmar_migrator_capture.h"
#include "velmar/errors.h"
#include "velmar/migrator/column_type.h"
#include "velmar/schema/field.h"
#include "velmar/schema/model.h"
#include "velmar/statement.h"

namespace norq::velmar::migrator {

// The main model, with one kind of setting per field: ID becomes the key without a tag, Name has a
// size and a named index, Code a unique index and a default, Age a check and a comment. Skipped
// must never show up in SQL.
struct MigrWidget {
  reflect::GoInt ID = 0;
  std::string Name;
  std::string Code;
  reflect::GoInt Age = 0;
  reflect::Map<std::string, std::string> Meta;
  std::string Skipped;
};
// Name's index carries its own name, while Code's gets one built from table and column,
// idx_migr_widgets_code.
NORQ_RECORD(MigrWidget, "migrtest", (ID, ""),
            (Name, R"(velmar:"size:100;not null;index:idx_widget_name")"),
            (Code, R"(velmar:"uniqueIndex;default:'x'")"),
            (Age, R"(velmar:"check:age_positive,age > 0;comment:years")"), (Meta, ""),
            (Skipped, R"(velmar:"-:migration")"));

struct MigrCompany {
  reflect::GoInt ID = 0;
  std::string Name;
};
NORQ_RECORD(MigrCompany, "migrtest", (ID, ""), (Name, ""));

// CompanyID beside the Company field forms the relation, from which the foreign key company_id to
// migr_companies.id is derived.
struct MigrEmployee {
  reflect::GoInt ID = 0;
  reflect::GoInt CompanyID = 0;
  MigrCompany Company;
};
NORQ_RECORD(MigrEmployee, "migrtest", (ID, ""), (CompanyID, ""),
            (Company, R"(velmar:"constraint:OnDelete:CASCADE")"));

// With both fields ignored and no key, the column list is empty, so the tests can see exactly what
// is written around it.
struct MigrLoose {
  std::string A;
  std::string B;
};
NORQ_RECORD(MigrLoose, "migrtest", (A, R"(velmar:"-:migration")"), (B, R"(velmar:"-:migration")"));

// The key is ignored for migration but is still the key, so it appears in PRIMARY KEY and not
// among the columns.
struct MigrKeyed {
  std::string Key;
  std::string Value;
};
NORQ_RECORD(MigrKeyed, "migrtest", (Key, R"(velmar:"primaryKey;-:migration")"), (Value, ""));

// A field type that chooses its own database type.
struct MigrPoint {
  double X = 0;
  double Y = 0;
  // The general type alone would lead to the dialect's unbounded string; the database type below
  // has to win over it.
  std::string VelmarDataType() const { return "raw_json"; }
  std::string VelmarDBDataType(DB&, const schema::Field&) const { return "point"; }
};
NORQ_RECORD(MigrPoint, "migrtest", (X, ""), (Y, ""));

// Where has its own database type, Tags is a slice stored as text, and the last three fields cover
// the forms of a default: none written, a parsed value and a raw function call.
struct MigrPlace {
  reflect::GoInt ID = 0;
  MigrPoint Where;
  reflect::Slice<std::string> Tags;
  std::string Note;
  bool Open = false;
  reflect::GoInt Rank = 0;
};
// The t delimiter is needed because these tags contain a closing parenthesis followed by a quote,
// which would end a plain raw string early.
NORQ_RECORD(MigrPlace, "migrtest", (ID, ""), (Where, ""), (Tags, ""),
            (Note, R"t(velmar:"default:(-)")t"), (Open, R"(velmar:"default:true")"),
            (Rank, R"t(velmar:"default:nextval('rank_seq')")t"));

namespace {
template <class T>
clause::Value Model() {
  // The migrator reads only the type of the value, so a default-constructed one is enough.
  return reflect::Dynamic::Of(T{});
}

class DryRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    schema::RegisterModel<MigrWidget>();
    schema::RegisterModel<MigrCompany>();
    schema::RegisterModel<MigrEmployee>();
    schema::RegisterModel<MigrPoint>();
    schema::RegisterModel<MigrPlace>();
  }
  void SetUp() override { Open(false); }
  // Replaces both the capture and the handle, so a test that calls it again starts with an empty
  // log. The final true asks for a dry run.
  void Open(bool indexesAfter) {
    log_ = std::make_shared<testing::Capture>();
    db_ = testing::OpenWith(testing::GenericOverPostgres(kDSN, indexesAfter), log_, true);
    ASSERT_TRUE(db_);
  }
  std::shared_ptr<Migrator> Generic() {
    // The cast reaches members such as ReorderModels and DataTypeOf, which belong to the generic
    // class and not to the interface the handle returns.
    auto m = std::dynamic_pointer_cast<Migrator>(db_->Migrator());
    EXPECT_TRUE(m);
    return m;
  }
  const schema::Field& FieldOf(const clause::Value& model, const std::string& name) {
    Statement stmt;
    stmt.DB = db_.get();
    EXPECT_FALSE(stmt.Parse(model.AsDynamic()->Type()));
    // The fixture keeps the parsed schema alive, because the returned reference points into it.
    // The name must be one of the model's fields.
    schemas_.push_back(stmt.Schema);
    return *stmt.Schema->LookUpField(name);
  }

  // Nothing is expected to listen on port 1, and the timeout of one second keeps any attempt to
  // connect short.
  static constexpr const char* kDSN = "host=127.0.0.1 port=1 dbname=none connect_timeout=1";
  std::shared_ptr<testing::Capture> log_;
  DBPtr db_;
  std::vector<std::shared_ptr<schema::Schema>> schemas_;
};

// The exact text fixes the order of the parts: columns, key, indexes, then checks. The comment on
// Age leaves no trace in it.
TEST_F(DryRunTest, CreateTableWritesColumnsKeyIndexesAndChecks) {
  ASSERT_FALSE(db_->Migrator()->CreateTable({Model<MigrWidget>()}));
  EXPECT_EQ(log_->Statements(),
            std::vector<std::string>{
                R"(CREATE TABLE "migr_widgets" ("id" bigserial,"name" varchar(100) NOT NULL,)"
                R"("code" text DEFAULT 'x',"age" bigint,"meta" text,PRIMARY KEY ("id"),)"
                R"(UNIQUE INDEX idx_migr_widgets_code ("code"),INDEX idx_widget_name ("name"),)"
                R"(CONSTRAINT "age_positive" CHECK (age > 0)))"});
}

TEST_F(DryRunTest, CreateTableWithIndexesAfterTheTable) {
  Open(true);
  ASSERT_FALSE(db_->Migrator()->CreateTable({Model<MigrWidget>()}));
  std::vector<std::string> got = log_->Statements();
  // A fatal check, since the lines below index into the list: one table statement and two index
  // statements.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].find("INDEX"), std::string::npos) << got[0];
  // Scheduled indexes run the last scheduled first.
  EXPECT_EQ(got[1], R"(CREATE INDEX "idx_widget_name" ON "migr_widgets"("name"))");
  EXPECT_EQ(got[2], R"(CREATE UNIQUE INDEX "idx_migr_widgets_code" ON "migr_widgets"("code"))");
}

TEST_F(DryRunTest, CreateTableEdges) {
  // An empty option means the plain handle is used; want is the one statement expected.
  struct Case {
    const char* what;
    clause::Value model;
    std::string option;
    std::string want;
  };
  const Case cases[] = {
      {"every field ignored, no key", Model<MigrLoose>(), "", R"(CREATE TABLE "migr_looses" ())"},
      {"an ignored key stays the key", Model<MigrKeyed>(), "",
       R"(CREATE TABLE "migr_keyeds" ("value" text,PRIMARY KEY ("key")))"},
      {"table options keep their leading space", Model<MigrLoose>(), " ENGINE=InnoDB",
       R"(CREATE TABLE "migr_looses" () ENGINE=InnoDB)"},
      {"table options without a space are glued on", Model<MigrLoose>(), "PARTITION",
       R"(CREATE TABLE "migr_looses" ()PARTITION)"},
      {"a field type's own type, raw JSON without size, defaults", Model<MigrPlace>(), "",
       R"(CREATE TABLE "migr_places" ("id" bigserial,"where" point,"tags" text,"note" text,)"
       R"("open" boolean DEFAULT true,"rank" bigint DEFAULT nextval('rank_seq'),)"
       R"(PRIMARY KEY ("id")))"},
  };
  for (const Case& c : cases) {
    log_->Clear();
    // Set gives a handle that carries the option, while db_ stays without it, as the last case,
    // which has no option, shows.
    DBPtr h = c.option.empty() ? db_ : db_->Set(std::string(kTableOptions), c.option);
    ASSERT_FALSE(h->Migrator()->CreateTable({c.model})) << c.what;
    EXPECT_EQ(log_->Statements(), std::vector<std::string>{c.want}) << c.what;
  }
}

TEST_F(DryRunTest, CreateTableOnAShardTableName) {
  // The handle's table name wins over migr_looses, the model's own.
  ASSERT_FALSE(db_->Table("migr_widgets_20260101")->Migrator()->CreateTable({Model<MigrLoose>()}));
  EXPECT_EQ(log_->Statements(),
            std::vector<std::string>{R"(CREATE TABLE "migr_widgets_20260101" ())"});
}

TEST_F(DryRunTest, ForeignKeysOrderAndConstrain) {
  auto m = Generic();
  // Only the employee is passed in; autoAdd brings in the company it references and places it
  // first, since a foreign key needs its target to exist.
  clause::List ordered = m->ReorderModels({Model<MigrEmployee>()}, true);
  ASSERT_EQ(ordered.size(), 2u);
  EXPECT_EQ(ordered[0].AsDynamic()->Type(), &reflect::TypeOf<MigrCompany>());
  EXPECT_EQ(ordered[1].AsDynamic()->Type(), &reflect::TypeOf<MigrEmployee>());

  // CreateTable does not add the referenced model: a single statement is sent, although it names
  // migr_companies.
  ASSERT_FALSE(db_->Migrator()->CreateTable({Model<MigrEmployee>()}));
  EXPECT_EQ(log_->Statements(),
            std::vector<std::string>{
                R"(CREATE TABLE "migr_employees" ("id" bigserial,"company_id" bigint,)"
                R"(PRIMARY KEY ("id"),CONSTRAINT "fk_migr_employees_company" FOREIGN KEY )"
                R"(("company_id") REFERENCES "migr_companies"("id") ON DELETE CASCADE))"});

  log_->Clear();
  // The name given is that of the relation field, and it resolves to the constraint
  // fk_migr_employees_company.
  ASSERT_FALSE(db_->Migrator()->CreateConstraint(Model<MigrEmployee>(), "Company"));
  EXPECT_EQ(log_->Statements(),
            std::vector<std::string>{
                R"(ALTER TABLE "migr_employees" ADD CONSTRAINT "fk_migr_employees_company" )"
                R"(FOREIGN KEY ("company_id") REFERENCES "migr_companies"("id") ON DELETE )"
                R"(CASCADE)"});
}

TEST_F(DryRunTest, ReorderAndDropOrder) {
  auto m = Generic();
  // Five values give four: the two texts move to the front in their order, and the repeated
  // MigrWidget is kept once.
  clause::List got = m->ReorderModels({clause::Value("a"), Model<MigrWidget>(), clause::Value("b"),
                                       Model<MigrCompany>(), Model<MigrWidget>()},
                                      false);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(*got[0].As<std::string>(), "a");
  EXPECT_EQ(*got[1].As<std::string>(), "b");
  EXPECT_EQ(got[2].AsDynamic()->Type(), &reflect::TypeOf<MigrWidget>());
  EXPECT_EQ(got[3].AsDynamic()->Type(), &reflect::TypeOf<MigrCompany>());

  // Tables are dropped in the reverse of the creation order, so a table goes before those it
  // references. Given widget and company, company is dropped first; given "a" and company, the
  // text sorts first and is therefore dropped last.
  ASSERT_FALSE(db_->Migrator()->DropTable({Model<MigrWidget>(), Model<MigrCompany>()}));
  ASSERT_FALSE(db_->Migrator()->DropTable({clause::Value("a"), Model<MigrCompany>()}));
  // The log was not cleared between the two calls, so it holds the statements of both.
  EXPECT_EQ(log_->Statements(), (std::vector<std::string>{
                                    R"(DROP TABLE IF EXISTS "migr_companies")",
                                    R"(DROP TABLE IF EXISTS "migr_widgets")",
                                    R"(DROP TABLE IF EXISTS "migr_companies")",
                                    R"(DROP TABLE IF EXISTS "a")",
                                }));
}

TEST_F(DryRunTest, ColumnIndexAndConstraintStatements) {
  struct Case {
    const char* what;
    // Taking the migrator as an argument lets each case run on one asked for freshly from the
    // handle.
    std::function<base::Error(velmar::Migrator&)> op;
    std::string want;  // empty: nothing sent
  };
  // The operations capture these two by reference: a model, whose names resolve, and a bare table
  // name, on which they pass through unchanged.
  const clause::Value w = Model<MigrWidget>();
  const clause::Value bare("migr_bare");
  const Case cases[] = {
      {"add column by field name", [&](auto& m) { return m.AddColumn(w, "Name"); },
       R"(ALTER TABLE "migr_widgets" ADD "name" varchar(100) NOT NULL)"},
      {"add an ignored column", [&](auto& m) { return m.AddColumn(w, "Skipped"); }, ""},
      {"alter writes the bare type", [&](auto& m) { return m.AlterColumn(w, "code"); },
       R"(ALTER TABLE "migr_widgets" ALTER COLUMN "code" TYPE text)"},
      {"drop column resolves the field", [&](auto& m) { return m.DropColumn(w, "Age"); },
       R"(ALTER TABLE "migr_widgets" DROP COLUMN "age")"},
      {"rename column", [&](auto& m) { return m.RenameColumn(w, "Age", "years"); },
       R"(ALTER TABLE "migr_widgets" RENAME COLUMN "age" TO "years")"},
      {"rename column of a bare table", [&](auto& m) { return m.RenameColumn(bare, "Age", "x"); },
       R"(ALTER TABLE "migr_bare" RENAME COLUMN "Age" TO "x")"},
      {"create index by field name", [&](auto& m) { return m.CreateIndex(w, "Name"); },
       R"(CREATE INDEX "idx_widget_name" ON "migr_widgets"("name"))"},
      {"drop index by field name", [&](auto& m) { return m.DropIndex(w, "Name"); },
       R"(DROP INDEX "idx_widget_name" ON "migr_widgets")"},
      {"rename index takes names as given", [&](auto& m) { return m.RenameIndex(w, "Name", "n"); },
       R"(ALTER TABLE "migr_widgets" RENAME INDEX "Name" TO "n")"},
      {"create check", [&](auto& m) { return m.CreateConstraint(w, "age_positive"); },
       R"(ALTER TABLE "migr_widgets" ADD CONSTRAINT "age_positive" CHECK (age > 0))"},
      {"create nothing for an unknown name",
       [&](auto& m) { return m.CreateConstraint(w, "nothing"); }, ""},
      {"create nothing on a bare table",
       [&](auto& m) { return m.CreateConstraint(bare, "age_positive"); }, ""},
      {"drop check by field name", [&](auto& m) { return m.DropConstraint(w, "Age"); },
       R"(ALTER TABLE "migr_widgets" DROP CONSTRAINT "age_positive")"},
      {"rename table", [&](auto& m) { return m.RenameTable(w, clause::Value("migr_old")); },
       R"(ALTER TABLE "migr_widgets" RENAME TO "migr_old")"},
  };
  for (const Case& c : cases) {
    log_->Clear();
    ASSERT_FALSE(c.op(*db_->Migrator())) << c.what;
    // An empty want becomes an empty list, so those cases prove that the call succeeded without
    // sending anything.
    std::vector<std::string> want;
    if (!c.want.empty()) want.push_back(c.want);
    EXPECT_EQ(log_->Statements(), want) << c.what;
  }
}

TEST_F(DryRunTest, DropConstraintIgnoresTheHandleTableForAnUnknownName) {
  // The name x matches no constraint or check of the model, so it is written as given, on the
  // model's table and not on migr_other.
  ASSERT_FALSE(db_->Table("migr_other")->Migrator()->DropConstraint(Model<MigrWidget>(), "x"));
  EXPECT_EQ(log_->Statements(),
            std::vector<std::string>{R"(ALTER TABLE "migr_widgets" DROP CONSTRAINT "x")"});
}

TEST_F(DryRunTest, LookupFailures) {
  auto m = db_->Migrator();
  const clause::Value bare("migr_bare");
  // A bare table name has no parsed model, so even a plausible column name cannot be looked up.
  EXPECT_EQ(m->AddColumn(bare, "name").Message(), "failed to look up field with name: name");
  EXPECT_EQ(m->AlterColumn(Model<MigrWidget>(), "nope").Message(),
            "failed to look up field with name: nope");
  EXPECT_EQ(m->CreateIndex(bare, "idx").Message(), "failed to create index with name idx");
  EXPECT_TRUE(base::Is(m->CreateView("v", ViewOption{}), ErrNotImplemented));
  EXPECT_TRUE(base::Is(m->DropView("v"), ErrNotImplemented));
  std::vector<IndexPtr> indexes;
  EXPECT_EQ(m->GetIndexes(bare, &indexes).Message(), "not support");
  // A value that is no model fails to parse before any SQL.
  EXPECT_TRUE(m->DropColumn(clause::Value(reflect::GoInt(3)), "x"));
  // Checked once at the end, this covers every call above: each one failed before sending SQL.
  EXPECT_TRUE(log_->Statements().empty());
}

// A column as a catalogue would report it.
std::shared_ptr<ColumnType> Column(std::string type, std::optional<int64_t> length,
                                   std::optional<bool> nullable = std::nullopt) {
  auto c = std::make_shared<ColumnType>();
  c->NameValue = "c";
  c->DataTypeValue = std::move(type);
  // An empty optional stands for a fact the catalogue leaves out, as opposed to a reported 0 or
  // false.
  c->LengthValue = length;
  c->NullableValue = nullable;
  return c;
}

// Each field drives one branch of MigrateColumn: sizes, precision with and without digits in the
// type, nullability both ways, and the migration setting.
struct MigrSized {
  reflect::GoInt ID = 0;
  std::string Short;
  std::string Body;
  double Price = 0;
  double Amount = 0;
  std::string Strict;
  std::string Loose;
  std::string Ignored;
};
// Price and Amount share precision 10 but differ in type text; only "decimal(10,2)" contains the
// number, so only Price can report a precision difference.
NORQ_RECORD(MigrSized, "migrtest", (ID, ""), (Short, R"(velmar:"size:100")"), (Body, ""),
            (Price, R"(velmar:"type:decimal(10,2);precision:10")"),
            (Amount, R"(velmar:"type:decimal;precision:10")"), (Strict, R"(velmar:"not null")"),
            (Loose, ""), (Ignored, R"(velmar:"size:10;-:migration")"));

TEST_F(DryRunTest, MigrateColumnDecides) {
  struct Case {
    const char* what;
    const char* field;
    std::shared_ptr<ColumnType> column;
    bool alter;
  };
  // The length stays unset, so these cases turn on precision alone: 12 in the catalogue against 10
  // in the model.
  auto decimal = [](int64_t precision) {
    auto c = Column("numeric", std::nullopt);
    c->DecimalSizeValue = precision;
    c->ScaleValue = 2;
    return c;
  };
  // Here alter means that a difference is found; whether it leads to a statement or a warning
  // depends on the opt-in in the loop below.
  const Case cases[] = {
      {"sizes both known and different", "Short", Column("varchar", 255), true},
      {"equal sizes", "Short", Column("varchar", 100), false},
      {"no digits in the model type", "Body", Column("varchar", 255), false},
      {"reported length 0, model varchar(100)", "Short", Column("text", 0), true},
      {"decimal(10,2) has two digit runs", "Price", Column("numeric", 0), false},
      {"precision 12 against decimal(10,2)", "Price", decimal(12), true},
      {"precision 12 against bare decimal", "Amount", decimal(12), false},
      {"nullable column, model NOT NULL", "Strict", Column("text", 0, true), true},
      {"NOT NULL column, model nullable", "Loose", Column("text", 0, false), false},
      {"the key is exempt from nullability", "ID", Column("int8", 0, true), false},
      {"ignored for migration", "Ignored", Column("varchar", 255), false},
  };
  const clause::Value model = Model<MigrSized>();
  // Every case runs twice, since the comparison must come out the same with and without the opt-in
  // and only the reaction may change.
  for (bool opted : {false, true}) {
    DBPtr h = opted ? db_->Set(std::string(kAlterExistingColumns), true) : db_;
    for (const Case& c : cases) {
      log_->Clear();
      // The reference stays valid across the loop because the fixture holds each parsed schema.
      const schema::Field& f = FieldOf(model, c.field);
      ASSERT_FALSE(h->Migrator()->MigrateColumn(model, f, *c.column)) << c.what;
      size_t sent = log_->Statements().size();
      size_t warned = log_->Warnings().size();
      // No difference, or an ignored field, must be silent: neither a statement nor a warning.
      if (!c.alter) {
        EXPECT_EQ(sent + warned, 0u) << c.what;
      } else if (opted) {
        EXPECT_EQ(sent, 1u) << c.what;
        EXPECT_EQ(warned, 0u) << c.what;
      } else {
        // Existing columns are left alone unless the caller opted in.
        EXPECT_EQ(sent, 0u) << c.what;
        ASSERT_EQ(warned, 1u) << c.what;
        // The warning must name both the column and the table, for example "strict" of table
        // "migr_sizeds", so that a reader can find the column.
        EXPECT_NE(log_->Warnings()[0].find("\"" + f.DBName + "\" of table \"migr_sizeds\""),
                  std::string::npos)
            << log_->Warnings()[0];
      }
    }
  }
}

TEST_F(DryRunTest, MigrateColumnComparesWhatTheCatalogueKnows) {
  const clause::Value model = Model<MigrWidget>();
  // Code has default x, a unique index of its own and no comment, which are the facts the cases
  // below agree or disagree with.
  const schema::Field& code = FieldOf(model, "Code");
  auto h = db_->Set(std::string(kAlterExistingColumns), true);
  struct Case {
    const char* what;
    // Sets a single fact on an otherwise bare column, so a statement can only come from that fact.
    std::function<void(ColumnType&)> set;
    bool alter;
  };
  const Case cases[] = {
      {"same default", [](ColumnType& c) { c.DefaultValueValue = "x"; }, false},
      {"other default", [](ColumnType& c) { c.DefaultValueValue = "y"; }, true},
      {"a unique index of its own makes the field unique",
       [](ColumnType& c) { c.UniqueValue = true; }, false},
      {"column not unique, field uniquely indexed", [](ColumnType& c) { c.UniqueValue = false; },
       true},
      {"comment differs", [](ColumnType& c) { c.CommentValue = "note"; }, true},
  };
  for (const Case& c : cases) {
    log_->Clear();
    // A new column for each case keeps facts set by an earlier one from leaking in.
    ColumnType column;
    column.NameValue = "code";
    column.DataTypeValue = "text";
    c.set(column);
    ASSERT_FALSE(h->Migrator()->MigrateColumn(model, code, column));
    EXPECT_EQ(log_->Statements().size(), c.alter ? 1u : 0u) << c.what;
  }
}

TEST_F(DryRunTest, FullDataTypeOfAndDataTypeOf) {
  auto m = Generic();
  const clause::Value model = Model<MigrWidget>();
  EXPECT_EQ(m->FullDataTypeOf(FieldOf(model, "Name")).SQL, "varchar(100) NOT NULL");
  // No UNIQUE appears although Code has a unique index: the index setting does not mark the field
  // itself unique, which is why MigrateColumn looks at the indexes as well.
  EXPECT_EQ(m->FullDataTypeOf(FieldOf(model, "Code")).SQL, "text DEFAULT 'x'");
  // A map without settings is stored as text.
  EXPECT_EQ(m->DataTypeOf(FieldOf(model, "Meta")), "text");
  EXPECT_EQ(m->DataTypeOf(FieldOf(Model<MigrPlace>(), "Where")), "point");
}

// A handle whose server cannot be reached.
TEST(MigratorUnreachable, HasTableReportsTheFailureAndAutoMigrateCreatesNothing) {
  schema::RegisterModel<MigrWidget>();
  auto log = std::make_shared<testing::Capture>();
  // The final false turns the dry run off, so these calls really try to connect and fail.
  DBPtr db = testing::OpenWith(
      testing::GenericOverPostgres("host=127.0.0.1 port=1 dbname=none connect_timeout=1", false),
      log, false);
  ASSERT_TRUE(db);
  base::Error err;
  // The error separates a table that is missing from a question that could not be answered, as
  // both return false.
  EXPECT_FALSE(db->Migrator()->HasTable(Model<MigrWidget>(), &err));
  EXPECT_TRUE(err);
  // The error argument may be left out, and the failure then reads as false.
  EXPECT_FALSE(db->Migrator()->HasTable(Model<MigrWidget>()));

  log->Clear();
  // A failed existence check has to end the migration with an error; taken as a missing table, it
  // would lead to a CREATE, which the loop looks for.
  EXPECT_TRUE(db->AutoMigrate({Model<MigrWidget>()}));
  for (const std::string& s : log->Statements()) {
    EXPECT_EQ(s.find("CREATE"), std::string::npos) << s;
  }
}

}  // namespace
}  // namespace norq::velmar::migrator
