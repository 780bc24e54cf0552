// Records whose fields are references to flags, numbers and text, and an
// empty interface in a JSON column, written and found again on the test
// servers; absent references come back absent. The table is this
// process's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include "testing_velmar_step_models.h"
#include "velmar/db.h"

namespace norq::velmar {

// The scanner converts a column to the referenced type before it sets one of the Ptr fields here,
// while Extra is decoded from JSON text.
struct OrmrefOptional {
  reflect::GoInt ID = 0;
  reflect::Ptr<int64_t> Count;
  reflect::Ptr<int32_t> Small;
  reflect::Ptr<bool> Active;
  reflect::Ptr<std::string> Note;
  reflect::Ptr<double> Ratio;
  reflect::Dynamic Extra;
};
NORQ_RECORD(OrmrefOptional, "velmartest", (ID, ""), (Count, ""), (Small, ""), (Active, ""),
            (Note, ""), (Ratio, ""), (Extra, ""));

namespace {

class ReferenceFields : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    db_ = steps::testing::ServerDB(GetParam());
    if (!db_) {
      if (steps::testing::ServicesRequired()) FAIL() << GetParam() << " is not set";
      GTEST_SKIP() << "the " << GetParam() << " test server is not set";
    }
    table_ = "ormref_optionals_" + std::to_string(::getpid());
    // Process ids are reused, so a table left behind by a killed run could still hold ids 1 and 2
    // and make Create fail.
    db_->Exec("DROP TABLE IF EXISTS " + table_);
    ASSERT_FALSE(db_->Table(table_)->AutoMigrate({reflect::Dynamic::Of(OrmrefOptional())}));
  }
  void TearDown() override {
    // Runs after a skipped or failed SetUp too, when db_ may still be null.
    if (db_) db_->Exec("DROP TABLE IF EXISTS " + table_);
  }

  DBPtr db_;
  std::string table_;
};

TEST_P(ReferenceFields, AreWrittenAndFoundAgain) {
  auto rows = std::make_shared<reflect::Slice<OrmrefOptional>>();
  rows->resize(2);
  // A reference into the slice, valid only while rows is not resized again. The second row is
  // given nothing but its ID, so its references stay null and its Extra nil.
  OrmrefOptional& set = (*rows)[0];
  set.ID = 1;
  set.Count = reflect::Ptr<int64_t>::Make(7);
  set.Small = reflect::Ptr<int32_t>::Make(-3);
  set.Active = reflect::Ptr<bool>::Make(true);
  set.Note = reflect::Ptr<std::string>::Make("n");
  set.Ratio = reflect::Ptr<double>::Make(1.5);
  set.Extra = reflect::Dynamic::Of(std::string("x"));
  (*rows)[1].ID = 2;
  DBPtr tx = db_->Table(table_)->Create(steps::testing::RefOf(rows));
  ASSERT_FALSE(tx->Error) << tx->Error.Message();

  auto found = std::make_shared<reflect::Slice<OrmrefOptional>>();
  tx = db_->Table(table_)->Order("id")->Find(steps::testing::RefOf(found));
  ASSERT_FALSE(tx->Error) << tx->Error.Message();
  ASSERT_EQ(found->size(), 2u);
  const OrmrefOptional& got = (*found)[0];
  // Fatal, because the lines below dereference each of these.
  ASSERT_TRUE(got.Count && got.Small && got.Active && got.Note && got.Ratio);
  EXPECT_EQ(*got.Count, 7);
  EXPECT_EQ(*got.Small, -3);
  // MariaDB sends 1 for a flag; ScanInto turns it into a bool before the field's setter sees it.
  EXPECT_TRUE(*got.Active);
  EXPECT_EQ(*got.Note, "n");
  EXPECT_EQ(*got.Ratio, 1.5);
  // As gives null when another type is held, so this also checks that the JSON text was decoded to
  // a string and not left as raw bytes.
  ASSERT_NE(got.Extra.As<std::string>(), nullptr);
  EXPECT_EQ(*got.Extra.As<std::string>(), "x");

  const OrmrefOptional& absent = (*found)[1];
  EXPECT_FALSE(absent.Count || absent.Small || absent.Active || absent.Note || absent.Ratio);
  EXPECT_TRUE(absent.Extra.IsNil()) << "the empty text of an empty interface reads as one";

  // A single record: absent references clear the field, and the stored
  // empty text leaves it as it was, as NULL would.
  auto one = std::make_shared<OrmrefOptional>();
  // Both fields start filled so that the two outcomes can be told apart: NULL reaches the setter
  // of Count as nil and clears it, while for Extra the scanner's Apply returns on empty text
  // before calling the setter.
  one->Count = reflect::Ptr<int64_t>::Make(1);
  one->Extra = reflect::Dynamic::Of(std::string("stale"));
  tx = db_->Table(table_)->Where("id = ?", {2})->First(steps::testing::RefOf(one));
  ASSERT_FALSE(tx->Error) << tx->Error.Message();
  EXPECT_EQ(one->ID, 2);
  EXPECT_FALSE(one->Count);
  ASSERT_NE(one->Extra.As<std::string>(), nullptr);
  EXPECT_EQ(*one->Extra.As<std::string>(), "stale");
}

// No name generator is given, so the tests are numbered: /0 is postgres and /1 is mysql.
INSTANTIATE_TEST_SUITE_P(Servers, ReferenceFields, ::testing::Values("postgres", "mysql"));

}  // namespace
}  // namespace norq::velmar
