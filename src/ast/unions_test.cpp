/*
 * Checks how descriptions and union types are imported into a Document, printed and merged. The
 * description test imports a one-line and a two-line text, then prints both at several depths
 * through a BufferWriter and compares the exact output. The union test builds one definition,
 * extends it by a hand-made extension, and then turns that same extension into a definition of its
 * own, so its steps depend on their order.
 */
#include <gtest/gtest.h>

#include "ast/document.h"
#include "ast/testing_builders.h"

namespace norq::ast {
namespace {

using testing::FieldDef;

TEST(DescriptionTest, ImportAndPrint) {
  Document doc;
  EXPECT_FALSE(doc.ImportDescription("").IsDefined);
  EXPECT_TRUE(doc.Input.RawBytes.empty());
  Description one = doc.ImportDescription("hello");
  EXPECT_TRUE(one.IsDefined);
  EXPECT_FALSE(one.IsBlockString);
  EXPECT_EQ(doc.Bytes(one.Content), "hello");
  Description block = doc.ImportDescription("line1\n    line2");
  EXPECT_TRUE(block.IsBlockString);

  struct Case {
    Description d;
    std::string indent;
    int64_t depth;
    std::string want;
  };
  const Case cases[] = {
      {one, "  ", 1, "  \"hello\""},
      {one, "\t", 0, "\"hello\""},
      // Two spaces of the source make one level: one level is dropped and
      // the rest kept after the new indentation.
      {block, "  ", 1, "  \"\"\"\n  line1\n    line2\n  \"\"\""},
      {block, "  ", 2, "    \"\"\"\n    line1\n    line2\n    \"\"\""},
  };
  for (const Case& c : cases) {
    std::string out;
    BufferWriter w(&out);
    EXPECT_FALSE(doc.PrintDescription(c.d, c.indent, c.depth, w));
    EXPECT_EQ(out, c.want);
  }
}

TEST(UnionTypesTest, ImportMergeAndMembers) {
  Document doc;
  // These refs are what the member lists hold, so the checks below compare refs and not names.
  int64_t a = doc.AddNamedType("A");
  int64_t b = doc.AddNamedType("B");
  int64_t u = doc.ImportUnionTypeDefinition("U", "", {a});
  Node node{NodeKindUnionTypeDefinition, u};
  EXPECT_TRUE(doc.UnionMemberTypeIsFirst(a, node));
  EXPECT_TRUE(doc.UnionMemberTypeIsLast(a, node));
  // The kind alone decides here: no object type was added, and ref 0 is not looked up.
  EXPECT_FALSE(doc.UnionMemberTypeIsFirst(a, Node{NodeKindObjectTypeDefinition, 0}));
  UnionTypeExtension ext;
  ext.Name = doc.Input.AppendInputString("U");
  ext.HasUnionMemberTypes = true;
  ext.UnionMemberTypes.Refs = {b};
  // Gives the extension a field, so that the checks below can show that neither way of merging
  // carries fields over.
  ext.HasFieldDefinitions = true;
  ext.FieldsDefinition.Refs = {FieldDef(doc, "f")};
  doc.UnionTypeExtensions.push_back(ext);
  doc.ExtendUnionTypeDefinitionByUnionTypeExtension(u, 0);
  EXPECT_EQ(doc.UnionTypeDefinitions[u].UnionMemberTypes.Refs, (RefList{a, b}));
  EXPECT_TRUE(doc.UnionTypeDefinitions[u].FieldsDefinition.Refs.empty());
  // Extension 0 is used a second time. It becomes a new record at the back that holds just b,
  // apart from the merged {a, b} at u.
  doc.ImportAndExtendUnionTypeDefinitionByUnionTypeExtension(0);
  EXPECT_FALSE(doc.UnionTypeDefinitions.back().HasFieldDefinitions);
  EXPECT_EQ(doc.UnionTypeDefinitions.back().UnionMemberTypes.Refs, (RefList{b}));
}

}  // namespace
}  // namespace norq::ast
