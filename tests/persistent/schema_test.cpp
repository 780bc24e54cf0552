// Collections, indexes and database facts of both MongoDB drivers against
// the stand-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "testing_storage_fixture.h"

namespace norq::persistent::testing {
namespace {

using model::Any;
using model::DBM;

// A default-constructed context is enough here, since these tests set no deadline and cancel
// nothing. Each TEST_P of this suite runs once per driver in the Drivers list below, so an
// expectation that differs between drivers has to branch on GetParam().
class Schema : public OnEveryDriver {
 protected:
  base::Context ctx_;
};

TEST_P(Schema, CreateIndexAndGetIndexes) {
  Item row = Row("a", 1);
  // The insert makes the collection exist, because neither the fixture nor this test creates it
  // explicitly for MongoDB.
  NORQ_ASSERT_OK(store_->Insert(ctx_, {&row}));
  model::Index compound;
  compound.Name = "logBrowserIndex";
  compound.Keys = {DBM{{"timestamp", Any(-1)}}, DBM{{"orgid", Any(1)}}};
  NORQ_ASSERT_OK(store_->CreateIndex(ctx_, &row, compound));
  // The name is left empty on purpose. It is then built from the field and its direction, so
  // expireAt with 1 is looked up below as expireAt_1.
  model::Index ttl;
  ttl.Keys = {DBM{{"expireAt", Any(1)}}};
  ttl.IsTTLIndex = true;
  ttl.TTL = 3600;
  NORQ_ASSERT_OK(store_->CreateIndex(ctx_, &row, ttl));

  std::vector<model::Index> got;
  NORQ_ASSERT_OK(store_->GetIndexes(ctx_, &row, &got));
  auto find = [&](const std::string& name) -> const model::Index* {
    for (const model::Index& i : got) {
      if (i.Name == name) return &i;
    }
    return nullptr;
  };
  const model::Index* c = find("logBrowserIndex");
  ASSERT_NE(c, nullptr);
  // A compound index is a list of one-field documents, and their order is part of the index. Only
  // field names are compared here, not the directions -1 and 1.
  ASSERT_EQ(c->Keys.size(), 2u);
  EXPECT_TRUE(c->Keys[0].contains("timestamp"));
  EXPECT_TRUE(c->Keys[1].contains("orgid"));
  EXPECT_FALSE(c->IsTTLIndex);
  const model::Index* t = find("expireAt_1");
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->IsTTLIndex);
  EXPECT_EQ(t->TTL, 3600);

  // MongoDB does not allow the _id_ index to be dropped, so one index is the fewest that can
  // remain.
  NORQ_ASSERT_OK(store_->CleanIndexes(ctx_, &row));
  // The same vector is filled again, so c and t, which point into it, must not be used after this
  // call. The size of 1 below also shows that the earlier entries are replaced and not appended
  // to.
  NORQ_ASSERT_OK(store_->GetIndexes(ctx_, &row, &got));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Name, "_id_");
}

// A suite of its own, so that its tests can be instantiated for the legacy driver alone while
// sharing the members of Schema.
class LegacySchema : public Schema {};

TEST_P(LegacySchema, IndexKeyTexts) {
  Item row = Row("a", 1);
  NORQ_ASSERT_OK(store_->Insert(ctx_, {&row}));
  model::Index kind;
  kind.Name = "geo";
  kind.Keys = {DBM{{"loc", Any("2dsphere")}}};
  NORQ_ASSERT_OK(store_->CreateIndex(ctx_, &row, kind));
  model::Index underscored;
  underscored.Name = "api";
  underscored.Keys = {DBM{{"api_id", Any(1)}}};
  NORQ_ASSERT_OK(store_->CreateIndex(ctx_, &row, underscored));

  std::vector<model::Index> got;
  NORQ_ASSERT_OK(store_->GetIndexes(ctx_, &row, &got));
  std::map<std::string, DBM> keys;
  // The listing includes the built-in _id_ index as well, which passes the one-key check because
  // it covers a single field.
  for (const model::Index& i : got) {
    ASSERT_EQ(i.Keys.size(), 1u) << i.Name;
    keys[i.Name] = i.Keys[0];
  }
  // The key text loc_2dsphere names a field of its own; api_id reads back
  // as the field api with the text id.
  EXPECT_EQ(*keys["geo"].Get("loc")->As<std::string>(), "2dsphere");
  EXPECT_EQ(*keys["api"].Get("api")->As<std::string>(), "id");
}

// No row is inserted, so the collection does not exist. Both CreateIndex calls must fail before
// they reach the server: MongoDB creates a collection on its first index, and then the last
// expectation would no longer see "collection not found".
TEST_P(Schema, IndexErrors) {
  Item row = Row("a", 1);
  model::Index none;
  EXPECT_EQ(store_->CreateIndex(ctx_, &row, none).Message(), "index keys cannot be empty");
  model::Index ttl;
  ttl.IsTTLIndex = true;
  ttl.Keys = {DBM{{"a", Any(1)}}, DBM{{"b", Any(1)}}};
  EXPECT_EQ(store_->CreateIndex(ctx_, &row, ttl).Message(),
            "TTL indexes are single-field indexes, compound indexes do not support TTL");
  std::vector<model::Index> got;
  EXPECT_EQ(store_->GetIndexes(ctx_, &row, &got).Message(), "collection not found");
}

TEST_P(Schema, MigrateCreatesMissingCollectionsOnly) {
  Item capped = Row("", 0);
  // A collection set on the item overrides the test's own. TearDown drops just the latter, so this
  // test has to drop the capped one itself at its end.
  capped.collection = Collection() + "_capped";
  Item plain = Row("", 0);
  // Two rows with one options document are refused before either collection is made. Otherwise the
  // valid call below would meet existing collections and fail on the legacy driver.
  EXPECT_EQ(store_->Migrate(ctx_, {&capped, &plain}, {DBM{}}).Message(),
            "only one options per row is allowed");

  // 5368709120 is 5 * 1024^3 bytes, or 5 GiB. It does not fit in 32 bits, so the size has to stay
  // a 64-bit number on its way to the server.
  const DBM cap{{"capped", Any(true)}, {"maxBytes", Any(reflect::GoInt(5368709120))}};
  NORQ_ASSERT_OK(store_->Migrate(ctx_, {&capped, &plain}, {cap, DBM{}}));
  bool has = false;
  NORQ_ASSERT_OK(store_->HasTable(ctx_, capped.collection, &has));
  EXPECT_TRUE(has);
  DBM stats;
  NORQ_ASSERT_OK(store_->DBTableStats(ctx_, &capped, &stats));
  ASSERT_NE(stats.Get("capped"), nullptr);
  EXPECT_TRUE(*stats.Get("capped")->As<bool>());
  // The document is reused, so a stale capped value of true from the previous call would make the
  // check below fail.
  NORQ_ASSERT_OK(store_->DBTableStats(ctx_, &plain, &stats));
  ASSERT_NE(stats.Get("capped"), nullptr);
  EXPECT_FALSE(*stats.Get("capped")->As<bool>());

  // An existing collection keeps its options; the legacy driver creates
  // without looking and meets the server's error.
  base::Error err = store_->Migrate(ctx_, {&plain}, {cap});
  EXPECT_EQ(bool(err), GetParam() == kMgo) << err.Message();
  NORQ_ASSERT_OK(store_->DBTableStats(ctx_, &plain, &stats));
  EXPECT_FALSE(*stats.Get("capped")->As<bool>());
  (void)store_->Drop(ctx_, &capped);
}

TEST_P(Schema, TablesDropTableAndDatabaseInfo) {
  std::vector<Item> rows = {Row("a", 1), Row("b", 2)};
  NORQ_ASSERT_OK(store_->Insert(ctx_, {&rows[0], &rows[1]}));
  std::vector<std::string> tables;
  NORQ_ASSERT_OK(store_->GetTables(ctx_, &tables));
  EXPECT_NE(std::find(tables.begin(), tables.end(), Collection()), tables.end());

  // The starting values, -1 here and true for has below, differ from the expected results, so a
  // call that leaves its output untouched cannot pass.
  int64_t deleted = -1;
  // The count is that of the rows in the dropped collection, here the two inserted above. TearDown
  // drops the collection again and ignores the result.
  NORQ_ASSERT_OK(store_->DropTable(ctx_, Collection(), &deleted));
  EXPECT_EQ(deleted, 2);
  bool has = true;
  NORQ_ASSERT_OK(store_->HasTable(ctx_, Collection(), &has));
  EXPECT_FALSE(has);

  NORQ_ASSERT_OK(store_->Ping(ctx_));
  utils::Info info;
  NORQ_ASSERT_OK(store_->GetDatabaseInfo(ctx_, &info));
  EXPECT_EQ(info.Type, utils::Mongo);
  EXPECT_FALSE(info.Version.empty());
}

INSTANTIATE_TEST_SUITE_P(Legacy, LegacySchema, ::testing::Values(std::string(kMgo)));
// PostgreSQL is in neither list, so these tests use the MongoDB branch of the fixture. A driver
// added here must satisfy every test of Schema.
INSTANTIATE_TEST_SUITE_P(Drivers, Schema,
                         ::testing::Values(std::string(kMongoGo), std::string(kMgo)));

}  // namespace
}  // namespace norq::persistent::testing
