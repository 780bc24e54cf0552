// AutoMigrate of the stored API record and the policy record, as the SQL
// store opens its handle, onto tables made first by hand the way the
// control plane keeps them (JSON columns as jsonb, identifiers as
// varchar(24)) with their newest columns missing: only those columns are
// added, and the differing types are reported and left alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "dialect/postgres/catalogue.h"
#include "dialect/postgres/dialector.h"
#include "dialect/sql_pool.h"
#include "models/api_definition.h"
#include "models/policy.h"
#include "sql/postgres/connector.h"
#include "testing_velmar_migrator_capture.h"
#include "velmar/migrator.h"
#include "velmar/schema/field.h"
#include "velmar/schema/model.h"
#include "velmar/statement.h"

namespace norq {
namespace {

using velmar::clause::Value;

class StoredRecordsMigrate : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dsn = std::getenv("NORQ_TEST_PG_DSN");
    if (dsn == nullptr) {
      const char* req = std::getenv("NORQ_TEST_REQUIRE_SERVICES");
      if (req != nullptr && std::string(req) == "1") FAIL() << "NORQ_TEST_PG_DSN is not set";
      GTEST_SKIP() << "NORQ_TEST_PG_DSN is not set";
    }
    velmar::schema::RegisterModel<models::APIDefinition>();
    velmar::schema::RegisterModel<models::Policy>();
    admin_ = sql::OpenDB(sql::postgres::NewConnector(dsn));
    schema_ = "migr_r" + std::to_string(::getpid());
    Exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
    Exec("CREATE SCHEMA " + schema_);

    // The SQL store's configuration.
    auto config = std::make_shared<velmar::Config>();
    config->AutoEmbedd = true;
    config->UseJSONTags = true;
    config->DisableAutomaticPing = true;
    log_ = std::make_shared<velmar::migrator::testing::Capture>();
    config->Logger = log_;
    std::string scoped = std::string(dsn) + " options='-c search_path=" + schema_ + "'";
    ASSERT_FALSE(velmar::Open(dialect::postgres::Open(scoped), {config}, &db_));
  }
  void TearDown() override {
    if (admin_) Exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE");
  }
  void Exec(const std::string& q) {
    base::Error err = admin_->ExecContext(base::Background(), q);
    ASSERT_FALSE(err) << q << ": " << err.Message();
  }
  std::shared_ptr<velmar::schema::Schema> Parse(const Value& model) {
    velmar::Statement stmt;
    stmt.DB = db_.get();
    EXPECT_FALSE(stmt.Parse(model.AsDynamic()->Type()));
    return stmt.Schema;
  }
  std::string Quote(const std::string& name) {
    velmar::clause::StringWriter w;
    db_->Config->Dialector->QuoteTo(w, name);
    return w.str();
  }
  // Creates the model's table by hand without its last `missing` columns
  // and returns the missing ones.
  std::vector<std::string> CreateByHand(const Value& model, size_t missing) {
    auto s = Parse(model);
    std::string sql = "CREATE TABLE " + schema_ + "." + Quote(s->Table) + " (";
    std::vector<std::string> left;
    for (size_t i = 0; i < s->DBNames.size(); i++) {
      const std::string& name = s->DBNames[i];
      if (i + missing >= s->DBNames.size()) {
        left.push_back(name);
        continue;
      }
      const velmar::schema::Field& f = *s->FieldsByDBName.at(name);
      std::string type = db_->Config->Dialector->DataTypeOf(f);
      if (f.PrimaryKey) type = "varchar(24) PRIMARY KEY";
      if (f.DataType == velmar::schema::RawJSON) type = "jsonb";
      sql += (i ? ", " : "") + Quote(name) + " " + type;
    }
    Exec(sql + ")");
    return left;
  }
  // Column name to full type, as the catalogue reports them.
  std::map<std::string, std::string> Types(const std::string& table) {
    dialect::SQLDBPool pool(admin_);
    std::vector<dialect::CatalogueColumn> cols;
    EXPECT_FALSE(
        dialect::postgres::ColumnTypes(base::Background(), pool, schema_ + "." + table, &cols));
    std::map<std::string, std::string> out;
    for (const auto& c : cols) out[c.Name] = c.ColumnType;
    return out;
  }
  void CheckOnlyAdded(const Value& model, size_t missing) {
    std::vector<std::string> left = CreateByHand(model, missing);
    auto s = Parse(model);
    std::map<std::string, std::string> before = Types(s->Table);
    log_->Clear();
    base::Error err = db_->AutoMigrate({model});
    ASSERT_FALSE(err) << err.Message();

    std::vector<std::string> changes;
    for (const std::string& q : log_->Statements()) {
      if (q.rfind("SELECT", 0) != 0) changes.push_back(q);
    }
    std::vector<std::string> want;
    for (const std::string& name : left) {
      want.push_back("ALTER TABLE " + Quote(s->Table) + " ADD " + Quote(name) + " " +
                     db_->Config->Dialector->DataTypeOf(*s->FieldsByDBName.at(name)));
    }
    EXPECT_EQ(changes, want) << s->Table;

    std::map<std::string, std::string> after = Types(s->Table);
    for (const auto& [name, type] : before) EXPECT_EQ(after[name], type) << name;
    EXPECT_EQ(after.size(), before.size() + missing);
    // Names longer than the server keeps are found by the name it kept.
    auto m = db_->Migrator();
    for (const std::string& name : s->DBNames) EXPECT_TRUE(m->HasColumn(model, name)) << name;
    // Every differing column is named in a warning; nothing else is.
    for (const std::string& w : log_->Warnings()) {
      bool typed =
          w.find(R"(has type "jsonb", the model "text")") != std::string::npos ||
          w.find(R"t(has type "character varying(24)", the model "text")t") != std::string::npos;
      EXPECT_TRUE(typed) << w;
    }
    EXPECT_FALSE(log_->Warnings().empty());
  }

  std::shared_ptr<sql::DB> admin_;
  std::string schema_;
  std::shared_ptr<velmar::migrator::testing::Capture> log_;
  velmar::DBPtr db_;
};

TEST_F(StoredRecordsMigrate, PolicyTableGainsOnlyItsMissingColumns) {
  CheckOnlyAdded(reflect::Dynamic::Of(models::Policy{}), 5);
}

TEST_F(StoredRecordsMigrate, APITableGainsOnlyItsMissingColumns) {
  CheckOnlyAdded(reflect::Dynamic::Of(models::APIDefinition{}), 4);
}

}  // namespace
}  // namespace norq
