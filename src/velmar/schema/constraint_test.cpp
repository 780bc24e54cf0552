/*
 * Parses one model whose relations carry different CONSTRAINT settings and checks the constraint
 * derived from each. The belongs-to relations cover the setting's forms, and the has-one relation
 * covers the opposite direction, where the related table holds the key.
 */
#include "velmar/schema/constraint.h"

#include <gtest/gtest.h>

#include "velmar/schema/schema.h"

namespace norq::velmar::schema {

struct CnOwner {
  reflect::GoInt ID = 0;
};
NORQ_RECORD(CnOwner, "velmartest", (ID, ""));

// CnItemID is what links a pet to its item; without it the Pet relation of CnItem would have no
// foreign key to find.
struct CnPet {
  reflect::GoInt ID = 0;
  reflect::GoInt CnItemID = 0;
};
NORQ_RECORD(CnPet, "velmartest", (ID, ""), (CnItemID, ""));

// One belongs-to relation per constraint setting, and a has-one.
struct CnItem {
  reflect::GoInt ID = 0;
  reflect::GoInt NoneID = 0;
  CnOwner None;
  reflect::GoInt PlainID = 0;
  CnOwner Plain;
  reflect::GoInt NamedID = 0;
  CnOwner Named;
  reflect::GoInt SpacedID = 0;
  CnOwner Spaced;
  CnPet Pet;
};
// "not a name" contains spaces, so Spaced must fall back to the generated name while its OnDelete
// still applies. Named lists OnUpdate before OnDelete to show that settings are found by key.
NORQ_RECORD(CnItem, "velmartest", (ID, ""), (NoneID, ""), (None, R"(velmar:"constraint:-")"),
            (PlainID, ""), (Plain, R"(velmar:"constraint:OnDelete:CASCADE")"), (NamedID, ""),
            (Named, R"(velmar:"constraint:fk_named,OnUpdate:SET NULL,OnDelete:RESTRICT")"),
            (SpacedID, ""), (Spaced, R"(velmar:"constraint:not a name,OnDelete:CASCADE")"),
            (Pet, ""));

namespace {

TEST(ParseConstraint, ReadsTheSettingAndTheKeyPairs) {
  CacheStore cache;
  std::shared_ptr<Schema> item;
  ASSERT_FALSE(Parse(&reflect::TypeOf<CnItem>(), cache, std::make_shared<NamingStrategy>(), false,
                     false, &item));
  // Returns a copy of the relation; at() throws if the parse did not produce one by that name.
  auto rel = [&](const char* name) { return *item->Relationships.Relations.at(name); };

  EXPECT_FALSE(ParseConstraint(rel("None")));

  struct Case {
    const char* relation;
    const char* name;
    const char* onDelete;
    const char* onUpdate;
  };
  // The generated names join "fk", the table and the relation, as in fk_cn_items_plain. An action
  // that is not set is expected as an empty string.
  const Case cases[] = {
      {"Plain", "fk_cn_items_plain", "CASCADE", ""},
      {"Named", "fk_named", "RESTRICT", "SET NULL"},
      {"Spaced", "fk_cn_items_spaced", "CASCADE", ""},
  };
  for (const Case& c : cases) {
    std::optional<Constraint> got = ParseConstraint(rel(c.relation));
    ASSERT_TRUE(got) << c.relation;
    EXPECT_EQ(got->Name, c.name);
    EXPECT_EQ(got->OnDelete, c.onDelete) << c.relation;
    EXPECT_EQ(got->OnUpdate, c.onUpdate) << c.relation;
    // In a belongs-to relation the item holds the key, so its own table gets the constraint and
    // cn_owners is the referenced one.
    EXPECT_EQ(got->Schema, item.get()) << c.relation;
    EXPECT_EQ(got->ReferenceSchema->Table, "cn_owners") << c.relation;
    ASSERT_EQ(got->ForeignKeys.size(), 1u);
    EXPECT_EQ(got->ForeignKeys[0]->DBName, std::string(c.relation) == "Plain"   ? "plain_id"
                                           : std::string(c.relation) == "Named" ? "named_id"
                                                                                : "spaced_id");
    EXPECT_EQ(got->References[0]->DBName, "id");
  }

  // The related model holds the key of a has-one relation: the constraint
  // goes on its table and references this one.
  std::optional<Constraint> pet = ParseConstraint(rel("Pet"));
  ASSERT_TRUE(pet);
  EXPECT_EQ(pet->Schema->Table, "cn_pets");
  // The same item schema now stands on the referenced side, the reverse of the loop above.
  EXPECT_EQ(pet->ReferenceSchema, item.get());
}

}  // namespace
}  // namespace norq::velmar::schema
