/*
 * Checks how object and interface types are imported, merged with extensions, removed and
 * searched. The expectations cover both the stored records, with their flags and ref lists, and
 * the index by name, because an operation can change one and leave the other as it was. Refs
 * follow the order of the imports within a Document, so moving a set-up call can change which
 * record an expectation means.
 */
#include <gtest/gtest.h>

#include "ast/document.h"
#include "ast/testing_builders.h"

namespace norq::ast {
namespace {

using testing::FieldDef;

TEST(ObjectTypesTest, ImportSetsFlagsAndEntersTheIndex) {
  Document doc;
  int64_t iface = doc.AddNamedType("Node");
  size_t before = doc.Input.RawBytes.size();
  int64_t obj = doc.ImportObjectTypeDefinition("User", "a\nb", {}, {iface});
  // This reference points into the array, so no further object type may be imported while it is in
  // use; growth could move the records.
  const ObjectTypeDefinition& def = doc.ObjectTypeDefinitions[obj];
  EXPECT_FALSE(def.HasFieldDefinitions);
  EXPECT_EQ(def.ImplementsInterfaces.Refs, (RefList{iface}));
  // The line break in the description is what makes it a block string.
  EXPECT_TRUE(def.Description.IsBlockString);
  // The bytes added since before show the order: name first, then description.
  EXPECT_EQ(doc.Input.RawBytes.substr(before), "Usera\nb");
  EXPECT_EQ(doc.ObjectTypeDescriptionNameString(obj), "a\nb");
  EXPECT_EQ(doc.NodeByNameStr("User"),
            std::make_pair(Node{NodeKindObjectTypeDefinition, obj}, true));
  EXPECT_TRUE(doc.ObjectTypeDefinitionImplementsInterface(obj, "Node"));
  // This form starts from the type's name and goes through the index, while the check above starts
  // from the ref.
  EXPECT_TRUE(doc.TypeDefinitionContainsImplementsInterface("User", "Node"));
  EXPECT_FALSE(doc.TypeDefinitionContainsImplementsInterface("User", "Other"));

  // Input objects, scalars and enums append the description first.
  before = doc.Input.RawBytes.size();
  doc.ImportInputObjectTypeDefinition("In", "desc", {});
  EXPECT_EQ(doc.Input.RawBytes.substr(before), "descIn");
  EXPECT_FALSE(doc.InputObjectTypeDefinitions.back().HasInputFieldsDefinition);
}

TEST(ObjectTypesTest, MergeExtensions) {
  Document doc;
  int64_t a = FieldDef(doc, "a");
  int64_t b = FieldDef(doc, "b");
  int64_t obj = doc.ImportObjectTypeDefinition("User", "", {a}, {});
  ObjectTypeExtension ext;
  ext.Name = doc.Input.AppendInputString("User");
  ext.FieldsDefinition.Refs = {b};  // flag false: not merged
  // No flag guards interfaces, so this ref is merged although the field ref above is not.
  ext.ImplementsInterfaces.Refs = {doc.AddNamedType("Node")};
  int64_t e = doc.AddObjectTypeDefinitionExtension(ext);
  doc.ExtendObjectTypeDefinitionByObjectTypeExtension(obj, e);
  EXPECT_EQ(doc.ObjectTypeDefinitions[obj].FieldsDefinition.Refs, (RefList{a}));
  EXPECT_EQ(doc.ObjectTypeDefinitions[obj].ImplementsInterfaces.Refs.size(), 1u);

  // With the flag set, each of the two merges below appends b, which gives {a, b, b}. Together
  // with the first merge that makes three entries in MergedTypeExtensions.
  doc.ObjectTypeExtensions[e].HasFieldDefinitions = true;
  doc.ExtendObjectTypeDefinitionByObjectTypeExtension(obj, e);
  doc.ExtendObjectTypeDefinitionByObjectTypeExtension(obj, e);
  EXPECT_EQ(doc.ObjectTypeDefinitions[obj].FieldsDefinition.Refs, (RefList{a, b, b}));
  EXPECT_EQ(doc.Index.MergedTypeExtensions.size(), 3u);

  // Builds a second "User" from the extension alone, so it has only b, and the index then lists
  // two nodes under the name.
  doc.ImportAndExtendObjectTypeDefinitionByObjectTypeExtension(e);
  const ObjectTypeDefinition& made = doc.ObjectTypeDefinitions.back();
  EXPECT_EQ(made.FieldsDefinition.Refs, (RefList{b}));
  EXPECT_TRUE(made.HasFieldDefinitions);
  EXPECT_EQ(doc.Index.NodesByNameStr("User").first.size(), 2u);
}

TEST(ObjectTypesTest, RemoveObjectTypeDefinition) {
  Document doc;
  int64_t q = doc.ImportObjectTypeDefinition("Query", "", {}, {});
  // Registers the object as the query type, so the test can see that removal also empties
  // QueryTypeName.
  doc.ImportRootOperationTypeDefinition("Query", OperationTypeQuery);
  EXPECT_TRUE(doc.RemoveObjectTypeDefinition("Query"));
  EXPECT_FALSE(doc.NodeByNameStr("Query").second);
  EXPECT_TRUE(doc.RootNodes.empty());
  EXPECT_TRUE(doc.Index.QueryTypeName.empty());
  // Removal drops the root and the index entry but not the record, so the old ref can still be
  // read.
  EXPECT_EQ(doc.ObjectTypeDefinitionNameString(q), "Query");

  // Entered before the object type, so the extension is the first node under "Ext" and the removal
  // refuses. It goes into the index only, which is why a single root remains.
  doc.Index.AddNodeStr("Ext", Node{NodeKindObjectTypeExtension, 0});
  doc.ImportObjectTypeDefinition("Ext", "", {}, {});
  EXPECT_FALSE(doc.RemoveObjectTypeDefinition("Ext"));
  EXPECT_EQ(doc.RootNodes.size(), 1u);
}

TEST(ObjectTypesTest, FieldDefinitionHelpers) {
  Document doc;
  // These refs have no field records behind them; the removal handles them as plain numbers.
  int64_t obj = doc.ImportObjectTypeDefinition("O", "", {1, 3, 2, 3}, {});
  // Two 3s are needed to drop both occurrences, as each one removes a single entry.
  doc.RemoveFieldDefinitionsFromObjectTypeDefinition({3, 3}, obj);
  EXPECT_EQ(doc.ObjectTypeDefinitions[obj].FieldsDefinition.Refs, (RefList{1, 2}));
  doc.RemoveFieldDefinitionsFromObjectTypeDefinition({1, 2}, obj);
  EXPECT_FALSE(doc.ObjectTypeDefinitions[obj].HasFieldDefinitions);

  // A separate Document keeps the invented refs above away from the checks that read real field
  // records.
  Document schema;
  int64_t only = FieldDef(schema, "only");
  int64_t user = schema.ImportObjectTypeDefinition("User", "", {only}, {});
  Node u{NodeKindObjectTypeDefinition, user};
  EXPECT_TRUE(schema.FieldDefinitionIsFirst(only, u));
  EXPECT_TRUE(schema.FieldDefinitionIsLast(only, u));
  // A union extension has no fields, so nothing can be first in it.
  EXPECT_FALSE(schema.FieldDefinitionIsFirst(only, Node{NodeKindUnionTypeExtension, 0}));
  EXPECT_EQ(schema.FieldDefinitionDirectiveByName(only, "x"), std::make_pair(int64_t{0}, false));

  // Builds [User!]!, three wrappers deep, to show that the look-up reaches the named type.
  int64_t t =
      schema.AddNonNullType(schema.AddListType(schema.AddNonNullType(schema.AddNamedType("User"))));
  int64_t users = schema.ImportFieldDefinition("users", "", t, {}, {});
  EXPECT_EQ(schema.FieldDefinitionTypeNode(users), u);
  // "Nope" is used as a type name but defined nowhere.
  EXPECT_EQ(schema.FieldDefinitionTypeNode(FieldDef(schema, "x", "Nope")), InvalidNode);

  int64_t m = schema.ImportObjectTypeDefinition("Mutation", "", {}, {});
  // An interface registered as the query type below must still give its own name, since the
  // operation words are kept for object types.
  int64_t i = schema.ImportInterfaceTypeDefinition("Mutation2", "", {});
  schema.ImportRootOperationTypeDefinition("Mutation", OperationTypeMutation);
  schema.ImportRootOperationTypeDefinition("Mutation2", OperationTypeQuery);
  EXPECT_EQ(schema.FieldDefinitionResolverTypeName(Node{NodeKindObjectTypeDefinition, m}),
            "mutation");
  EXPECT_EQ(schema.FieldDefinitionResolverTypeName(Node{NodeKindInterfaceTypeDefinition, i}),
            "Mutation2");
}

TEST(ObjectTypesTest, InterfaceImplementedByRootNodes) {
  Document doc;
  int64_t node = doc.ImportInterfaceTypeDefinition("Node", "", {});
  // Makes the interface list itself; it must not turn up among its own implementers.
  doc.InterfaceTypeDefinitions[node].ImplementsInterfaces.Refs = {doc.AddNamedType("Node")};
  // Lists the interface two times but may appear only once in the result.
  int64_t twice = doc.ImportObjectTypeDefinition(
      "Twice", "", {}, {doc.AddNamedType("Node"), doc.AddNamedType("Node")});
  int64_t merged = doc.ImportObjectTypeDefinition("Merged", "", {}, {});
  doc.ImportObjectTypeDefinition("Unmerged", "", {}, {});
  ObjectTypeExtension ext;
  ext.Name = doc.Input.AppendInputString("Merged");
  ext.ImplementsInterfaces.Refs = {doc.AddNamedType("Node")};
  // The merge writes the interface into the definition, and that makes "Merged" an implementer.
  // "Unmerged" has an equal extension that is only stored, so it stays out.
  doc.ExtendObjectTypeDefinitionByObjectTypeExtension(merged,
                                                      doc.AddObjectTypeDefinitionExtension(ext));
  ObjectTypeExtension unmerged;
  unmerged.Name = doc.Input.AppendInputString("Unmerged");
  unmerged.ImplementsInterfaces.Refs = {doc.AddNamedType("Node")};
  doc.AddObjectTypeDefinitionExtension(unmerged);
  // Ordered by ref: Twice was imported before Merged.
  EXPECT_EQ(doc.InterfaceTypeDefinitionImplementedByRootNodes(node),
            (std::vector<Node>{{NodeKindObjectTypeDefinition, twice},
                               {NodeKindObjectTypeDefinition, merged}}));
}

}  // namespace
}  // namespace norq::ast
