// Clauses that a field's type adds to every statement of a kind, against
// the test servers: a tenant column whose type limits queries, updates and
// deletes to one tenant and turns a create of an existing key into
// nothing. The table is this process's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include "testing_velmar_step_models.h"
#include "velmar/clause/expr.h"
#include "velmar/clause/query_clauses.h"
#include "velmar/clause/write_clauses.h"
#include "velmar/schema/field.h"

namespace norq::velmar::steps::testing {

// The tenant a row belongs to; statements see the tenant "acme" only.
struct Tenant : std::string {
  using std::string::string;

  utils::FieldClauses CreateClauses(const schema::Field&) const {
    auto skip = std::make_shared<clause::OnConflict>();
    skip->DoNothing = true;
    return {skip};
  }
  utils::FieldClauses QueryClauses(const schema::Field& f) const { return {OwnRows(f)}; }
  utils::FieldClauses UpdateClauses(const schema::Field& f) const { return {OwnRows(f)}; }
  utils::FieldClauses DeleteClauses(const schema::Field& f) const { return {OwnRows(f)}; }

 private:
  static std::shared_ptr<const clause::Interface> OwnRows(const schema::Field& f) {
    clause::Column column;
    column.Table = clause::kCurrentTable;
    column.Name = f.DBName;
    return std::make_shared<clause::Where>(
        std::vector<clause::ExprPtr>{std::make_shared<clause::Eq>(column, std::string("acme"))});
  }
};
NORQ_NAMED(Tenant, "steps", "Tenant");

// Included by type, so its column is the owner's.
struct Ownership {
  Tenant Org;
};
NORQ_RECORD(Ownership, "steps", (Org, ""));

struct Scoped {
  int64_t ID = 0;
  std::string Name;
  testing::Ownership Ownership;
};
NORQ_RECORD(Scoped, "steps", (ID, ""), (Name, ""), (Ownership, "", Embedded));

namespace {

class FieldTypeClauses : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    db_ = ServerDB(GetParam());
    if (!db_) {
      if (ServicesRequired()) FAIL() << "the " << GetParam() << " test server is not set";
      GTEST_SKIP() << "the " << GetParam() << " test server is not set";
    }
    table_ = "ormsteps_scoped_" + std::to_string(::getpid());
    db_->Exec("DROP TABLE IF EXISTS " + table_);
    ASSERT_FALSE(db_->Table(table_)->AutoMigrate({reflect::Dynamic::Of(Scoped())}));
    ASSERT_FALSE(db_->Exec("INSERT INTO " + table_ +
                           " (id, name, org) VALUES (1, 'a', 'acme'), (2, 'b', 'acme'), "
                           "(3, 'c', 'other')")
                     ->Error);
  }
  void TearDown() override {
    if (db_) db_->Exec("DROP TABLE IF EXISTS " + table_);
  }

  DBPtr T() { return db_->Table(table_); }
  // Every row's name by key, whatever its tenant.
  std::vector<std::string> Names() {
    auto all = std::make_shared<reflect::Slice<Scoped>>();
    EXPECT_FALSE(db_->Unscoped()->Table(table_)->Order("id")->Find(RefOf(all))->Error);
    std::vector<std::string> out;
    for (const Scoped& s : *all) out.push_back(std::to_string(s.ID) + s.Name);
    return out;
  }

  DBPtr db_;
  std::string table_;
};

TEST_P(FieldTypeClauses, StatementsOfEachKindCarryTheFieldTypesClauses) {
  auto found = std::make_shared<reflect::Slice<Scoped>>();
  DBPtr tx = T()->Order("id")->Find(RefOf(found));
  ASSERT_FALSE(tx->Error) << tx->Error.Message();
  ASSERT_EQ(found->size(), 2u) << "the other tenant's row is not found";
  EXPECT_EQ((*found)[1].Ownership.Org, "acme");
  EXPECT_EQ(Names(), (std::vector<std::string>{"1a", "2b", "3c"})) << "Unscoped adds nothing";

  tx = T()->Model(RefOf(std::make_shared<Scoped>()))->Where("id > ?", {0})->Update("name", "z");
  ASSERT_FALSE(tx->Error) << tx->Error.Message();
  EXPECT_EQ(tx->RowsAffected, 2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"1z", "2z", "3c"}));

  // A key that exists is skipped, not a failure; a new row is inserted.
  auto again = std::make_shared<Scoped>();
  again->ID = 3;
  again->Name = "dup";
  tx = T()->Create(RefOf(again));
  ASSERT_FALSE(tx->Error) << tx->Error.Message();
  auto fresh = std::make_shared<Scoped>();
  fresh->ID = 4;
  fresh->Name = "d";
  fresh->Ownership.Org = "acme";
  ASSERT_FALSE(T()->Create(RefOf(fresh))->Error);
  EXPECT_EQ(Names(), (std::vector<std::string>{"1z", "2z", "3c", "4d"}));

  tx = T()->Where("id > ?", {0})->Delete(RefOf(std::make_shared<Scoped>()));
  ASSERT_FALSE(tx->Error) << tx->Error.Message();
  EXPECT_EQ(tx->RowsAffected, 3);
  EXPECT_EQ(Names(), (std::vector<std::string>{"3c"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, FieldTypeClauses, ::testing::Values("postgres", "mysql"));

}  // namespace
}  // namespace norq::velmar::steps::testing
