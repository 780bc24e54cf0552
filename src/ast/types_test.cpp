/*
 * Checks the building, printing, resolving and comparing of type references. Types are built from
 * the inside out, since a wrapper needs the ref of what it wraps. The equality and compatibility
 * tests stay within one document, while the last test keeps the references in one document and
 * looks their names up in another.
 */
#include <gtest/gtest.h>

#include "ast/document.h"

namespace norq::ast {
namespace {

TEST(TypesTest, BuildPrintAndResolve) {
  Document doc;
  int64_t id = doc.AddNamedType("ID");
  int64_t idBang = doc.AddNonNullType(id);
  int64_t inner = doc.AddListType(idBang);
  int64_t outer = doc.AddListType(inner);
  int64_t top = doc.AddNonNullType(outer);
  EXPECT_EQ(doc.PrintTypeBytes(top).first, "[[ID!]]!");
  EXPECT_EQ(doc.ResolveTypeNameString(top), "ID");
  EXPECT_EQ(doc.ResolveUnderlyingType(top), id);
  // Only the outer non-null is removed; the list stops the walk.
  EXPECT_EQ(doc.ResolveListOrNameType(top), outer);
  EXPECT_EQ(doc.ResolveListOrNameType(idBang), id);
  // top is a wrapper and has no name of its own, unlike the "ID" found by resolving it.
  EXPECT_EQ(doc.TypeNameBytes(top), "");
  EXPECT_TRUE(doc.TypeIsList(top));
  EXPECT_FALSE(doc.TypeIsList(idBang));
  EXPECT_FALSE(doc.TypeIsNonNull(inner));

  size_t types = doc.Types.size();
  int64_t nn = doc.AddNonNullNamedType("String");
  // One record for the name and one for the wrapper, with the name directly before it.
  EXPECT_EQ(doc.Types.size(), types + 2);
  EXPECT_EQ(doc.Types[nn].OfType, nn - 1);
  EXPECT_EQ(doc.PrintTypeBytes(doc.AddListType(nn), "t: ").first, "t: [String!]");
  // A default Type has no printable kind, so nothing is written.
  EXPECT_EQ(doc.PrintTypeBytes(doc.AddType(Type{})).first, "");

  Position at{1, 1, 5, 8};
  int64_t positioned = doc.AddNamedTypeWithPosition(doc.Types[id].Name, at);
  // The position comes from the wrapped type, so it equals at and not the bang's position.
  EXPECT_EQ(
      doc.Types[doc.AddNonNullTypeWithBangPosition(positioned, Position{1, 1, 9, 9})].Position, at);
}

TEST(TypesTest, DeepEquality) {
  Document doc;
  auto list = [&](int64_t t) { return doc.AddListType(t); };
  auto nn = [&](int64_t t) { return doc.AddNonNullType(t); };
  auto named = [&](std::string_view n) { return doc.AddNamedType(n); };
  EXPECT_FALSE(doc.TypesAreEqualDeep(named("String"), nn(named("String"))));
  // Both sides are lists; the difference appears one level down, at the non-null.
  EXPECT_FALSE(doc.TypesAreEqualDeep(list(named("String")), list(nn(named("String")))));
  EXPECT_TRUE(doc.TypesAreEqualDeep(list(nn(named("String"))), list(nn(named("String")))));
  EXPECT_FALSE(doc.TypesAreEqualDeep(-1, named("A")));
}

TEST(TypesTest, CompatibilityThroughInterfacesAndUnions) {
  Document doc;
  int64_t idField = doc.ImportFieldDefinition("id", "", doc.AddNamedType("ID"), {}, {});
  doc.ImportInterfaceTypeDefinition("I", "", {idField});
  doc.ImportObjectTypeDefinition("O", "", {idField}, {});
  doc.ImportObjectTypeDefinition("P", "", {}, {});
  doc.ImportUnionTypeDefinition("U", "", {doc.AddNamedType("O")});
  auto named = [&](std::string_view n) { return doc.AddNamedType(n); };
  EXPECT_TRUE(doc.TypesAreCompatibleDeep(named("I"), named("O")));
  EXPECT_TRUE(doc.TypesAreCompatibleDeep(named("O"), named("I")));
  EXPECT_FALSE(doc.TypesAreCompatibleDeep(named("O"), named("P")));
  EXPECT_FALSE(doc.TypesAreCompatibleDeep(named("I"), named("P")));
  EXPECT_TRUE(doc.TypesAreCompatibleDeep(named("U"), named("O")));
  EXPECT_FALSE(doc.TypesAreCompatibleDeep(named("U"), named("P")));
  // Undefined is not in the document; equal names are enough.
  EXPECT_TRUE(doc.TypesAreCompatibleDeep(named("Undefined"), named("Undefined")));
  EXPECT_FALSE(doc.TypesAreCompatibleDeep(doc.AddListType(named("I")), named("O")));
}

TEST(TypesTest, ScalarAndEnumAreLookedUpInTheDefinition) {
  Document schema;
  schema.ImportScalarTypeDefinition("MyScalar", "");
  schema.ImportEnumTypeDefinition("Color", "", {});
  ScalarTypeExtension ext;
  ext.Name = schema.Input.AppendInputString("Late");
  schema.ScalarTypeExtensions.push_back(ext);
  // Indexed before the scalar definition of the same name, so a lookup of Late finds the extension
  // first and TypeIsScalar is false below.
  schema.Index.AddNodeStr("Late", Node{NodeKindScalarTypeExtension, 0});
  schema.ImportScalarTypeDefinition("Late", "");

  // Holds only references; the kinds come from schema.
  Document op;
  int64_t scalar = op.AddNamedType("MyScalar");
  EXPECT_TRUE(op.TypeIsScalar(op.AddNonNullType(scalar), schema));
  // A non-null wrapper is looked through, as the line above shows, but a list is not.
  EXPECT_FALSE(op.TypeIsScalar(op.AddListType(scalar), schema));
  EXPECT_FALSE(op.TypeIsEnum(scalar, schema));
  EXPECT_TRUE(op.TypeIsEnum(op.AddNamedType("Color"), schema));
  EXPECT_FALSE(op.TypeIsScalar(op.AddNamedType("Late"), schema));
  EXPECT_FALSE(op.TypeIsScalar(op.AddNamedType("Missing"), schema));
}

}  // namespace
}  // namespace norq::ast
