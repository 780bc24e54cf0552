/*
 * Checks how schema definitions and their root operation records are created, found and replaced,
 * and that the names in Index follow. Each test builds its own Document, so refs start at 0 and
 * can be written as plain numbers. Object types are imported before the calls that look them up by
 * name or by root position.
 */
#include <gtest/gtest.h>

#include "ast/document.h"

namespace norq::ast {
namespace {

TEST(SchemaTest, WithoutSchemaDefinition) {
  Document doc;
  EXPECT_FALSE(doc.HasSchemaDefinition());
  EXPECT_EQ(doc.SchemaDefinitionRef(), -1);
}

TEST(SchemaTest, ImportSchemaDefinitionPutsItFirst) {
  Document doc;
  // Gives the document a root node beforehand, so that the check on RootNodes[0] shows the schema
  // moving in front of it.
  doc.ImportObjectTypeDefinition("Query", "", {}, {});
  doc.ImportSchemaDefinition("Query", "", "Subscription");
  EXPECT_TRUE(doc.HasSchemaDefinition());
  EXPECT_EQ(doc.RootNodes[0], (Node{NodeKindSchemaDefinition, 0}));
  // The empty mutation name takes no ref, which is why the subscription is 1 and not 2.
  EXPECT_EQ(doc.SchemaDefinitions[0].RootOperationTypeDefinitions.Refs, (RefList{0, 1}));
  EXPECT_EQ(doc.RootOperationTypeDefinitions[0].OperationType, OperationTypeQuery);
  EXPECT_EQ(doc.RootOperationTypeDefinitions[1].OperationType, OperationTypeSubscription);
  EXPECT_EQ(doc.Bytes(doc.RootOperationTypeDefinitions[1].NamedType.Name), "Subscription");
  EXPECT_EQ(doc.Index.QueryTypeName, "Query");
  EXPECT_EQ(doc.Index.MutationTypeName, "");
  EXPECT_EQ(doc.Index.SubscriptionTypeName, "Subscription");
  EXPECT_FALSE(doc.NodeByNameStr("").second);
  Node schema{NodeKindSchemaDefinition, 0};
  EXPECT_TRUE(doc.RootOperationTypeDefinitionIsFirstInSchemaDefinition(0, schema));
  EXPECT_TRUE(doc.RootOperationTypeDefinitionIsLastInSchemaDefinition(1, schema));
  // Ref 1 was last in the schema just above; only the ancestor's kind makes this false.
  EXPECT_FALSE(doc.RootOperationTypeDefinitionIsLastInSchemaDefinition(
      1, Node{NodeKindObjectTypeDefinition, 0}));
  EXPECT_EQ(doc.RootOperationTypeDefinitionNameString(0), "OperationTypeQuery");
}

TEST(SchemaTest, ImportRootOperationTypeDefinitions) {
  Document doc;
  EXPECT_TRUE(doc.ImportRootOperationTypeDefinitions("", "", "").empty());
  EXPECT_TRUE(doc.Input.RawBytes.empty());
  // An unknown operation is turned away before a record is added, as the next check confirms.
  EXPECT_EQ(doc.ImportRootOperationTypeDefinition("X", OperationTypeUnknown), -1);
  EXPECT_TRUE(doc.RootOperationTypeDefinitions.empty());
  doc.AddSchemaDefinition(SchemaDefinition{});
  // The schema exists but its list is empty, so no ref can be last in it.
  EXPECT_FALSE(doc.RootOperationTypeDefinitionIsLastInSchemaDefinition(
      0, Node{NodeKindSchemaDefinition, 0}));
  doc.SchemaDefinitions[0].AddRootOperationTypeDefinitionRefs({3, 4});
  EXPECT_EQ(doc.SchemaDefinitions[0].RootOperationTypeDefinitions.Refs, (RefList{3, 4}));
}

TEST(SchemaTest, CreateRootOperationTypeDefinitionSetsTheDefaultName) {
  Document doc;
  int64_t obj = doc.ImportObjectTypeDefinition("MyMutations", "", {}, {});
  // The 0 is the position of MyMutations in RootNodes, where it is the only node.
  int64_t ref = doc.CreateRootOperationTypeDefinition(OperationTypeMutation, 0);
  EXPECT_EQ(doc.Index.MutationTypeName, "Mutation");
  EXPECT_EQ(doc.RootOperationTypeDefinitions[ref].NamedType.Name,
            doc.ObjectTypeDefinitions[obj].Name);
  EXPECT_EQ(doc.CreateRootOperationTypeDefinition(OperationTypeUnknown, 0), 0);
  EXPECT_EQ(doc.RootOperationTypeDefinitions.size(), 1u);
}

TEST(SchemaTest, ReplaceRootOperationTypeDefinition) {
  Document doc;
  doc.ImportObjectTypeDefinition("Query", "", {}, {});
  doc.ImportObjectTypeDefinition("NewQuery", "", {}, {});
  doc.ImportSchemaDefinition("Query", "", "");
  // NewQuery is a known object type, but there is no mutation record to replace, so the query
  // record stays.
  EXPECT_EQ(doc.ReplaceRootOperationTypeDefinition("NewQuery", OperationTypeMutation),
            std::make_pair(int64_t{-1}, false));
  EXPECT_EQ(doc.RootOperationTypeDefinitions.size(), 1u);
  EXPECT_EQ(doc.ReplaceRootOperationTypeDefinition("Unknown", OperationTypeQuery),
            std::make_pair(int64_t{-1}, false));
  // The only record is erased and the new one appended to the emptied list, so the ref is 0 again.
  EXPECT_EQ(doc.ReplaceRootOperationTypeDefinition("NewQuery", OperationTypeQuery),
            std::make_pair(int64_t{0}, true));
  EXPECT_EQ(doc.Index.QueryTypeName, "NewQuery");

  // Clearing the records restarts the numbering, hence refs 0 and 1 for Q2 and M2.
  doc.ReplaceRootOperationTypesOfSchemaDefinition(0, "Q2", "M2", "");
  EXPECT_EQ(doc.SchemaDefinitions[0].RootOperationTypeDefinitions.Refs, (RefList{0, 1}));
  EXPECT_EQ(doc.RootOperationTypeDefinitions.size(), 2u);
  EXPECT_EQ(doc.Index.MutationTypeName, "M2");
}

}  // namespace
}  // namespace norq::ast
