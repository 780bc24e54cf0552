// Values the database supplies, read back into the records created: a
// serial key and a column whose default is an expression, in tables the
// migrator made. PostgreSQL returns them through RETURNING; MariaDB
// reports the last insert identifier only. The table is this process's
// own.
#include <gtest/gtest.h>
#include <unistd.h>

#include "testing_velmar_step_models.h"
#include "velmar/clause/write_clauses.h"
#include "velmar/db.h"

namespace norq::velmar {

// The tests leave Opened at its zero value before each Create, so any other value in it afterwards
// was supplied by the server.
struct OrmgenTicket {
  reflect::GoInt ID = 0;
  std::string Title;
  base::Time Opened;
};
NORQ_RECORD(OrmgenTicket, "velmartest", (ID, ""), (Title, ""),
            (Opened, R"tag(velmar:"default:CURRENT_TIMESTAMP(6)")tag"));

namespace {

using steps::testing::RefOf;
using Tickets = reflect::Slice<OrmgenTicket>;

class GeneratedValues : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // FAIL and GTEST_SKIP both return from SetUp, so the migration below never runs on a null db_.
    // googletest still calls TearDown after a skip, which is why db_ is tested again there.
    db_ = steps::testing::ServerDB(GetParam());
    if (!db_) {
      if (steps::testing::ServicesRequired()) FAIL() << GetParam() << " is not set";
      GTEST_SKIP() << "the " << GetParam() << " test server is not set";
    }
    // The process id keeps two runs against one server apart. The tests of one run share the name,
    // so each drops the table first and starts with an empty one.
    table_ = "ormgen_tickets_" + std::to_string(::getpid());
    db_->Exec("DROP TABLE IF EXISTS " + table_);
    ASSERT_FALSE(db_->Table(table_)->AutoMigrate({reflect::Dynamic::Of(OrmgenTicket())}));
  }
  void TearDown() override {
    if (db_) db_->Exec("DROP TABLE IF EXISTS " + table_);
  }
  bool Returns() const { return std::string(GetParam()) == "postgres"; }
  // The stored rows, in key order.
  Tickets Stored() {
    auto all = std::make_shared<Tickets>();
    EXPECT_FALSE(db_->Table(table_)->Order("id")->Find(RefOf(all))->Error);
    return *all;
  }

  DBPtr db_;
  std::string table_;
};

TEST_P(GeneratedValues, KeysAndDefaultsComeBackIntoTheRecords) {
  auto one = std::make_shared<OrmgenTicket>();
  one->Title = "one";
  DBPtr tx = db_->Table(table_)->Create(RefOf(one));
  ASSERT_FALSE(tx->Error) << tx->Error.Message();
  EXPECT_EQ(tx->RowsAffected, 1);
  EXPECT_GT(one->ID, 0);

  // The second record keeps its own key; the others get theirs in order.
  auto list = std::make_shared<Tickets>();
  list->resize(3);
  for (auto& t : *list) t.Title = "many";
  (*list)[1].ID = one->ID + 100;
  tx = db_->Table(table_)->Create(RefOf(list));
  ASSERT_FALSE(tx->Error) << tx->Error.Message();
  EXPECT_EQ(tx->RowsAffected, 3);
  // Only the order of the keys is tested: their exact values depend on where the server's counter
  // stands, which an explicit key may have moved.
  EXPECT_GT((*list)[0].ID, one->ID);
  EXPECT_EQ((*list)[1].ID, one->ID + 100);
  EXPECT_GT((*list)[2].ID, (*list)[0].ID);

  Tickets stored = Stored();
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[0].ID, one->ID);
  EXPECT_FALSE(stored[0].Opened.IsZero()) << "the database filled the default";
  if (Returns()) {
    EXPECT_TRUE(one->Opened.Equal(stored[0].Opened));
    // The key 100 above one->ID sorts last here: with keys 1, 2, 101 and 3 the stored order is
    // one, list[0], list[2], list[1], so index 2 is the same record on both sides.
    EXPECT_TRUE((*list)[2].Opened.Equal(stored[2].Opened));
  } else {
    EXPECT_TRUE(one->Opened.IsZero()) << "only the key is reported";
  }
}

TEST_P(GeneratedValues, ASkippedConflictUsesUpNoReturnedRow) {
  if (!Returns()) GTEST_SKIP() << "only RETURNING hands rows back";
  auto first = std::make_shared<OrmgenTicket>();
  ASSERT_FALSE(db_->Table(table_)->Create(RefOf(first))->Error);
  auto list = std::make_shared<Tickets>();
  list->resize(2);
  (*list)[0].ID = first->ID;
  (*list)[0].Title = "kept";
  (*list)[1].Title = "new";
  auto skip = std::make_shared<clause::OnConflict>();
  skip->DoNothing = true;
  // The first record collides with the stored key and is skipped, so one row comes back for two
  // records. Pairing rows with records by position alone would write the new key into list[0]; the
  // checks on both records below would catch that.
  DBPtr tx = db_->Table(table_)->Clauses({skip})->Create(RefOf(list));
  ASSERT_FALSE(tx->Error) << tx->Error.Message();
  EXPECT_TRUE((*list)[0].Opened.IsZero()) << "the existing row returned nothing";
  EXPECT_GT((*list)[1].ID, first->ID);
  EXPECT_FALSE((*list)[1].Opened.IsZero());
  EXPECT_EQ(Stored().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Servers, GeneratedValues, ::testing::Values("postgres", "mysql"));

}  // namespace
}  // namespace norq::velmar
