/*
 * Runs SetColumn and Changed inside a registered update step, against a database handle opened on
 * fakes. InStep builds the handle, sets model and destination and executes the chain, and each
 * test passes a lambda that acts on the statement at the point where hooks would. Results are read
 * inside the lambda or, for writes, afterwards through the value the test still shares with the
 * statement.
 */
#include <gtest/gtest.h>

#include "velmar/callbacks.h"
#include "velmar/errors.h"
#include "velmar/statement.h"
#include "velmar/testing_fakes_test.h"

namespace norq::velmar {

struct HookUser {
  reflect::GoInt ID = 0;
  std::string Name;
  reflect::GoInt Age = 0;
};
NORQ_RECORD(HookUser, "velmartest", (ID, ""), (Name, ""), (Age, ""));

namespace {

// Runs check inside a chain step, where hooks run: the model is parsed and
// is the target value, as the update chain sets it up before its hooks.
void InStep(clause::Value model, clause::Value dest, const std::function<void(DB&)>& check) {
  auto dialect = std::make_shared<testing::FakeDialect>();
  dialect->Pool = std::make_shared<testing::FakePool>();
  auto config = std::make_shared<Config>();
  config->Logger = std::make_shared<testing::RecordingLogger>();
  config->DisableAutomaticPing = true;
  DBPtr db;
  // A failed ASSERT returns from InStep at once, which is why the function returns void; check
  // does not run in that case.
  ASSERT_FALSE(Open(dialect, {config}, &db));
  db->Callback().Update().Register("check", [check](DB& tx) {
    // SetColumn and Changed both read ReflectValue, so it has to be resolved from Model before
    // check is called.
    ResolveReflectValue(tx.Statement->Model, false, &tx.Statement->ReflectValue);
    check(tx);
  });
  DBPtr tx = db->Model(std::move(model));
  tx->Statement->Dest = std::move(dest);
  db->Callback().Update().Execute(tx);
}

HookUser Named(std::string name, reflect::GoInt age) {
  HookUser u;
  u.Name = std::move(name);
  u.Age = age;
  return u;
}

TEST(SetColumn, MapsRecordsAndUnknownNames) {
  // The statement gets a copy of this Dynamic, but copies share storage, so the key written in the
  // step is visible through m.
  auto m = reflect::Dynamic::Of(reflect::Dynamic::Object{});
  InStep(reflect::Dynamic::Of(HookUser{}), m, [](DB& db) {
    db.Statement->SetColumn("age", 5);
    EXPECT_FALSE(db.Error);
  });
  EXPECT_EQ(*m.As<reflect::Dynamic::Object>()->find("age")->second.As<reflect::GoInt>(), 5);

  auto u = reflect::Ptr<HookUser>::Make(Named("ann", 3));
  // Model and destination are the same record here, so SetColumn finds equal addresses and writes
  // it once.
  InStep(u, u, [](DB& db) {
    db.Statement->SetColumn("Name", std::string("bea"));
    db.Statement->SetColumn("nope", 1);
    EXPECT_TRUE(base::Is(db.Error, ErrInvalidField));
  });
  EXPECT_EQ(u->Name, "bea");

  auto list = reflect::Ptr<reflect::Slice<HookUser>>::Make(
      reflect::Slice<HookUser>{Named("a", 1), Named("b", 2)});
  // With CurDestIndex 1 only the second record changes; the later call passes fromCallbacks and
  // reaches the first one too.
  InStep(list, list, [](DB& db) {
    db.Statement->CurDestIndex = 1;
    db.Statement->SetColumn("age", 9);
  });
  EXPECT_EQ((*list)[0].Age, 1);
  EXPECT_EQ((*list)[1].Age, 9);
  InStep(list, list, [](DB& db) { db.Statement->SetColumn("age", 7, true); });
  EXPECT_EQ((*list)[0].Age, 7);
}

TEST(Changed, MapAndRecordDestinations) {
  auto model = reflect::Ptr<HookUser>::Make(Named("ann", 3));
  // The key is the column name while the test asks for "Age", so the lookup falls back from field
  // name to column name. The model holds 3 and the map 4.
  reflect::Dynamic::Object updates{{"age", reflect::Dynamic::Of(int64_t(4))}};
  InStep(model, reflect::Dynamic::Of(updates), [](DB& db) {
    EXPECT_TRUE(db.Statement->Changed({"Age"}));
    EXPECT_FALSE(db.Statement->Changed({"Name"}));  // the map does not mention it
  });
  InStep(model, reflect::Dynamic::Of(Named("", 3)), [](DB& db) {
    EXPECT_FALSE(db.Statement->Changed({"Name"}));  // zero in the destination
    EXPECT_FALSE(db.Statement->Changed({"Age"}));   // equal
  });
  InStep(model, reflect::Dynamic::Of(Named("bob", 3)), [](DB& db) {
    // With no names given every column is tried; "bob" against "ann" is enough for true.
    EXPECT_TRUE(db.Statement->Changed());
    EXPECT_TRUE(db.Statement->Changed({"name"}));
  });
}

}  // namespace
}  // namespace norq::velmar
