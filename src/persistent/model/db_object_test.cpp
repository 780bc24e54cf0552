/*
 * Checks that a DBObject made from a record pointer reads and writes that same record, and that
 * NewEmpty gives a separate one with an empty identifier.
 */
#include "persistent/model/db_object.h"

#include <gtest/gtest.h>

namespace norq::persistent::model {
namespace {

struct Rec {
  ObjectID ID;
  std::string Name;
  ObjectID GetObjectID() const { return ID; }
  void SetObjectID(ObjectID id) { ID = std::move(id); }
  std::string TableName() const { return "recs"; }
};
NORQ_RECORD(Rec, "persistent", (ID, R"(bson:"_id")"), (Name, ""));

TEST(DBObject, RefersToTheCallersRecord) {
  Rec r;
  r.Name = "x";
  DBObject o = &r;
  EXPECT_EQ(o.TableName(), "recs");
  o.SetObjectID(ObjectIDHex("000102030405060708090a0b"));
  EXPECT_EQ(r.ID.Hex(), "000102030405060708090a0b");
  // Addresses are compared, so both calls must yield the very same type descriptor.
  EXPECT_EQ(&o.Type(), &reflect::TypeOf<Rec>());

  DBObject twin = o.NewEmpty();
  EXPECT_TRUE(twin.GetObjectID().empty());
  EXPECT_NE(twin.Value(), o.Value());
  EXPECT_TRUE(DBObject(static_cast<Rec*>(nullptr)).IsNil());
}

}  // namespace
}  // namespace norq::persistent::model
