// Relationships beyond has-one and belongs-to: has-many and many-to-many
// lists named by their annotation, polymorphic has-many, and the identity
// rows and conditions the chains build from them.
#include "velmar/schema/relationship.h"

#include <gtest/gtest.h>

#include "velmar/clause/expr.h"
#include "velmar/schema/model.h"
#include "velmar/schema/schema.h"

namespace norq::velmar::schema {
namespace {

// The member names are the fixture: the annotation polymorphic:Owner on RelBox::Toys is resolved
// to OwnerID and OwnerType by that prefix.
struct RelToy {
  int64_t ID = 0;
  int64_t OwnerID = 0;
  std::string OwnerType;
};
NORQ_RECORD(RelToy, "schema", (ID, ""), (OwnerID, ""), (OwnerType, ""));

struct RelItem {
  int64_t ID = 0;
  int64_t BoxID = 0;
};
NORQ_RECORD(RelItem, "schema", (ID, ""), (BoxID, ""));

// Join model for RelBox::Labels. Its members are the two model names followed by ID, which is how
// the keys are matched without being spelled out in an annotation.
struct RelTagBox {
  int64_t RelBoxID = 0;
  int64_t RelLabelID = 0;
};
NORQ_RECORD(RelTagBox, "schema", (RelBoxID, ""), (RelLabelID, ""));

struct RelLabel {
  int64_t ID = 0;
};
NORQ_RECORD(RelLabel, "schema", (ID, ""));

// One list for each outcome: Items and Toys become has-many, Labels becomes many-to-many, while
// Loose and Unjoined yield no relationship.
struct RelBox {
  int64_t ID = 0;
  reflect::Slice<RelItem> Items;
  reflect::Slice<RelItem> Loose;
  reflect::Slice<reflect::Ptr<RelLabel>> Labels;
  reflect::Slice<RelLabel> Unjoined;
  reflect::Slice<RelToy> Toys;
};
NORQ_RECORD(RelBox, "schema", (ID, ""), (Items, R"(velmar:"foreignKey:BoxID")"), (Loose, ""),
            (Labels, R"(velmar:"many2many:rel_box_labels")"),
            (Unjoined, R"(velmar:"many2many:rel_nowhere")"),
            (Toys, R"(velmar:"polymorphic:Owner")"));

// Registers the join model before parsing, since Labels can only become a relationship if
// rel_box_labels is already known. The caller's cache must outlive the use of the result, because
// relationships hold plain pointers to schemas the cache owns. EXPECT is used because ASSERT
// cannot return from a function with a result.
std::shared_ptr<Schema> ParseBox(CacheStore& cache) {
  RegisterJoinTable<RelTagBox>("rel_box_labels");
  std::shared_ptr<Schema> s;
  EXPECT_FALSE(Parse(&reflect::TypeOf<RelBox>(), cache, std::make_shared<NamingStrategy>(), false,
                     false, &s));
  return s;
}

TEST(Relationships, ListsNamedByTheirAnnotation) {
  CacheStore cache;
  auto s = ParseBox(cache);
  ASSERT_TRUE(s);
  const auto& rels = s->Relationships.Relations;

  ASSERT_TRUE(rels.count("Items"));
  const Relationship& items = *rels.at("Items");
  EXPECT_EQ(items.Type, HasMany);
  ASSERT_EQ(items.References.size(), 1u);
  EXPECT_EQ(items.References[0]->PrimaryKey->Name, "ID");
  EXPECT_EQ(items.References[0]->ForeignKey->DBName, "box_id");
  EXPECT_TRUE(items.References[0]->OwnPrimaryKey);
  // Parsing a plain has-many also leaves an entry on the item's schema, named after the owning
  // model and the field.
  EXPECT_TRUE(items.FieldSchema->Relationships.Relations.count("_RelBox_Items"));

  EXPECT_FALSE(rels.count("Loose")) << "a list without keys stays a JSON column";
  EXPECT_EQ(s->LookUpField("Loose")->DataType, RawJSON);
  EXPECT_FALSE(rels.count("Unjoined")) << "no join model registered";

  ASSERT_TRUE(rels.count("Labels"));
  const Relationship& labels = *rels.at("Labels");
  EXPECT_EQ(labels.Type, Many2Many);
  ASSERT_NE(labels.JoinTable, nullptr);
  // The join schema takes the registered name as its table, not one derived from RelTagBox.
  EXPECT_EQ(labels.JoinTable->Table, "rel_box_labels");
  EXPECT_EQ(labels.JoinTable->PrimaryFieldDBNames,
            (std::vector<std::string>{"rel_box_id", "rel_label_id"}));
  ASSERT_EQ(labels.References.size(), 2u);
  // OwnPrimaryKey tells the two sides apart: true for the key taken from RelBox, false for the one
  // taken from RelLabel.
  EXPECT_TRUE(labels.References[0]->OwnPrimaryKey);
  EXPECT_EQ(labels.References[0]->ForeignKey->Name, "RelBoxID");
  EXPECT_FALSE(labels.References[1]->OwnPrimaryKey);
  EXPECT_EQ(labels.References[1]->ForeignKey->Name, "RelLabelID");
  EXPECT_TRUE(labels.JoinTable->Relationships.Relations.count("RelBox"));
  EXPECT_TRUE(labels.JoinTable->Relationships.Relations.count("RelLabel"));

  ASSERT_TRUE(rels.count("Toys"));
  const Relationship& toys = *rels.at("Toys");
  EXPECT_EQ(toys.Type, HasMany);
  ASSERT_EQ(toys.References.size(), 2u);
  // The first reference has a fixed value, the owner's table name, to be matched against
  // OwnerType; the second carries the owner's key in OwnerID.
  EXPECT_EQ(toys.References[0]->PrimaryValue, "rel_boxes");
  EXPECT_EQ(toys.References[0]->ForeignKey->Name, "OwnerType");
  EXPECT_EQ(toys.References[1]->ForeignKey->Name, "OwnerID");
  EXPECT_FALSE(toys.FieldSchema->Relationships.Relations.count("_RelBox_Toys"))
      << "a polymorphic relation leaves no reverse entry";
}

TEST(Relationships, IdentityRowsAndConditions) {
  CacheStore cache;
  auto s = ParseBox(cache);
  ASSERT_TRUE(s);
  // The IDs are 1, 2, 1 and 0, as the fourth box keeps its default. That gives two distinct key
  // rows, and key "1" collects the addresses of the first and third boxes.
  reflect::Slice<RelBox> boxes(std::vector<RelBox>(4));
  boxes[0].ID = 1;
  boxes[1].ID = 2;
  boxes[2].ID = 1;
  auto [m, rows] = GetIdentityFieldValuesMap(reflect::TypeOf<reflect::Slice<RelBox>>(), &boxes,
                                             s->PrimaryFields);
  EXPECT_EQ(rows.size(), 2u) << "equal keys share a row, a zero key gives none";
  EXPECT_EQ(m["1"].size(), 2u);
  // A single record takes the same path as a list, and its zero key likewise yields no row.
  RelBox zero;
  EXPECT_TRUE(
      GetIdentityFieldValuesMap(reflect::TypeOf<RelBox>(), &zero, s->PrimaryFields).second.empty());

  auto conds = s->Relationships.Relations.at("Toys")->ToQueryConditions(
      reflect::TypeOf<reflect::Slice<RelBox>>(), &boxes);
  ASSERT_EQ(conds.size(), 2u) << "the fixed type value, then the IN of the keys";
  auto in = std::dynamic_pointer_cast<const clause::IN>(conds[1]);
  ASSERT_TRUE(in);
  // The four boxes shrink to the keys 1 and 2 here too.
  EXPECT_EQ(in->Values.size(), 2u);
}

}  // namespace
}  // namespace norq::velmar::schema
