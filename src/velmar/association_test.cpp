// The association calls on a small has-many / many-to-many / belongs-to
// model against the test PostgreSQL, each test in a key range of its own.
#include "velmar/association.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "testing_velmar_step_models.h"
#include "velmar/errors.h"

namespace norq::velmar {
namespace {

using namespace steps::testing;

// Each statement is harmless to repeat, so SetUp runs the whole list before every test. The tables
// stay afterwards; Clean removes rows only.
const char* const kTables[] = {
    "CREATE TABLE IF NOT EXISTS ormsteps_tags (id bigint PRIMARY KEY, label text)",
    "CREATE TABLE IF NOT EXISTS ormsteps_owners (id bigint PRIMARY KEY, name text, tag_id bigint)",
    "CREATE TABLE IF NOT EXISTS ormsteps_pets (id bigint PRIMARY KEY, owner_id bigint, name text)",
    "CREATE TABLE IF NOT EXISTS ormsteps_langs (id bigint PRIMARY KEY, code text)",
    ("CREATE TABLE IF NOT EXISTS ormsteps_owner_langs (owner_id bigint, lang_id bigint, PRIMARY "
     "KEY (owner_id, lang_id))"),
};

// Every test starts from one saved owner, key b_ + 1, with two pets at b_ + 10 and b_ + 11.
// Records a test adds take other offsets below 500, because Clean deletes just the keys from b_ up
// to b_ + 499.
class AssociationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = ServerDB("postgres");
    if (!db_) {
      if (ServicesRequired()) FAIL() << "the PostgreSQL test server is not set";
      GTEST_SKIP() << "the PostgreSQL test server is not set";
    }
    // Two processes creating one table at once can both miss it, and one
    // fails on the catalogue's unique index; the table exists on a retry.
    for (const char* ddl : kTables) {
      base::Error err = db_->Exec(ddl)->Error;
      if (err) err = db_->Exec(ddl)->Error;
      ASSERT_FALSE(err) << ddl << ": " << err.Message();
    }
    // A range of keys of this process and test, apart from the steps'
    // own tests.
    b_ = int64_t(::getpid()) * 1000 + 500;
    // Rows can be left by an earlier process that had the same id and died before TearDown; they
    // would collide with the keys inserted below.
    Clean();
    owner_ = std::make_shared<Owner>();
    owner_->ID = b_ + 1;
    owner_->Name = "own";
    owner_->Pets = {Pet{b_ + 10, 0, "rex"}, Pet{b_ + 11, 0, "tom"}};
    // The pets go in with an owner key of 0; creating the owner saves them too and fills in the
    // key, which the first count of 2 in the has-many test relies on.
    ASSERT_FALSE(db_->Create(RefOf(owner_))->Error);
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp, when db_ is still null.
    if (db_) Clean();
  }
  void Clean() {
    for (const char* t : {"ormsteps_owners", "ormsteps_pets", "ormsteps_langs", "ormsteps_tags"}) {
      db_->Exec(std::string("DELETE FROM ") + t + " WHERE id >= ? AND id < ?", {b_, b_ + 500});
    }
    // Join rows have no id column, so they are found by their owner's key.
    db_->Exec("DELETE FROM ormsteps_owner_langs WHERE owner_id >= ? AND owner_id < ?",
              {b_, b_ + 500});
  }
  // Makes a new Association for every call, since an Association keeps its first error and its
  // handle's statement changes once a call has run.
  Association Of(const std::string& name) { return db_->Model(RefOf(owner_))->Association(name); }
  // Counts in the table itself instead of through the association, so a test can compare the
  // database with what the association reports. Starting at -1 keeps a count that was never
  // written from passing as 0.
  int64_t PetsInDB() {
    int64_t n = -1;
    db_->Table("ormsteps_pets")->Where("owner_id = ?", {b_ + 1})->Count(&n);
    return n;
  }

  DBPtr db_;
  int64_t b_ = 0;
  std::shared_ptr<Owner> owner_;
};

// The owner key is left at 0, so a link seen later must have come from the association.
reflect::Dynamic PetOf(int64_t id, std::string name) {
  return reflect::Dynamic::Of(Pet{id, 0, std::move(name)});
}

TEST_F(AssociationTest, UnknownRelationStaysTheAnswer) {
  Association a = Of("Cats");
  EXPECT_TRUE(base::Is(a.Error, ErrUnsupportedRelation));
  EXPECT_EQ(a.Error.Message(), "unsupported relations: Cats");
  // Count has no error to return; on a failed association it gives 0.
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.Append({PetOf(b_ + 12, "x")}).Message(), "unsupported relations: Cats");
}

// The steps build on each other, so their order matters: 2 pets, 3 after Append, 2 after Delete, 1
// after Replace and 0 after Clear.
TEST_F(AssociationTest, HasManyFindCountAppendDeleteReplace) {
  EXPECT_EQ(Of("Pets").Count(), 2);
  auto found = std::make_shared<reflect::Slice<Pet>>();
  ASSERT_FALSE(Of("Pets").Find(RefOf(found)));
  EXPECT_EQ(found->size(), 2u);

  ASSERT_FALSE(Of("Pets").Append({PetOf(b_ + 12, "max")}));
  EXPECT_EQ(PetsInDB(), 3);
  ASSERT_EQ(owner_->Pets.size(), 3u);
  EXPECT_EQ(owner_->Pets[2].OwnerID, b_ + 1) << "the owner's key reaches the appended pet";

  // Delete unlinks (the foreign key becomes NULL) and leaves the others in
  // memory.
  ASSERT_FALSE(Of("Pets").Delete({PetOf(b_ + 10, "rex")}));
  EXPECT_EQ(PetsInDB(), 2);
  ASSERT_EQ(owner_->Pets.size(), 2u);
  EXPECT_EQ(owner_->Pets[0].Name, "tom");
  int64_t unlinked = -1;
  db_->Table("ormsteps_pets")->Where("id = ? AND owner_id IS NULL", {b_ + 10})->Count(&unlinked);
  EXPECT_EQ(unlinked, 1);

  // Replace drops the links of tom and max and adds the new pet, so one linked row is left.
  ASSERT_FALSE(Of("Pets").Replace({PetOf(b_ + 13, "new")}));
  EXPECT_EQ(PetsInDB(), 1);
  ASSERT_EQ(owner_->Pets.size(), 1u);
  EXPECT_EQ(owner_->Pets[0].Name, "new");

  ASSERT_FALSE(Of("Pets").Clear());
  EXPECT_EQ(PetsInDB(), 0);
  EXPECT_TRUE(owner_->Pets.empty());
}

TEST_F(AssociationTest, ManyToManyAppendAndClear) {
  Lang en;
  en.ID = b_ + 20;
  en.Code = "en";
  ASSERT_FALSE(Of("Langs").Append({reflect::Dynamic::Of(en)}));
  EXPECT_EQ(Of("Langs").Count(), 1);
  ASSERT_EQ(owner_->Langs.size(), 1u);
  ASSERT_FALSE(Of("Langs").Clear());
  EXPECT_EQ(Of("Langs").Count(), 0);

  // Owners without key values cannot name their join rows.
  auto keyless = std::make_shared<Owner>();
  // The new owner's key is still 0, so Clear must fail instead of running without an owner to
  // match.
  EXPECT_TRUE(
      base::Is(db_->Model(RefOf(keyless))->Association("Langs").Clear(), ErrPrimaryKeyRequired));
}

// Here the foreign key sits in the owner's own row, so Append changes TagID and an empty Replace
// must set the column to NULL.
TEST_F(AssociationTest, BelongsToReplaceWithNothingClearsTheKey) {
  steps::testing::Tag gold;
  gold.ID = b_ + 50;
  gold.Label = "gold";
  ASSERT_FALSE(Of("Tag").Append({reflect::Dynamic::Of(gold)}));
  EXPECT_EQ(owner_->TagID, b_ + 50);
  ASSERT_FALSE(Of("Tag").Replace({}));
  EXPECT_TRUE(owner_->Tag.IsNil());
  int64_t cleared = -1;
  db_->Table("ormsteps_owners")->Where("id = ? AND tag_id IS NULL", {b_ + 1})->Count(&cleared);
  EXPECT_EQ(cleared, 1);
}

TEST_F(AssociationTest, ListOwnersNeedOneValueEach) {
  auto owners = std::make_shared<reflect::Slice<Owner>>();
  owners->resize(2);
  Association a = db_->Model(RefOf(owners))->Association("Pets");
  // Two owners and one value cannot be paired up, so the call must fail.
  EXPECT_TRUE(base::Is(a.Append({PetOf(b_ + 14, "one")}), ErrInvalidValueOfLength));
}

TEST_F(AssociationTest, SetupJoinTableNeedsTheKeyColumns) {
  // Pets exists but is a has-many relation without a join table, so it is reported as not found.
  EXPECT_EQ(db_->SetupJoinTable(RefOf(owner_), "Pets", reflect::Dynamic::Of(OwnerLang{})).Message(),
            "failed to found relation: Pets");
  EXPECT_FALSE(db_->SetupJoinTable(RefOf(owner_), "Langs", reflect::Dynamic::Of(OwnerLang{})));
}

}  // namespace
}  // namespace norq::velmar
