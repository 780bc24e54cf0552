/*
 * Checks how one Document imports scalar and enum definitions, answers queries about them and
 * merges extensions into them. A single document runs through the whole test, so the refs taken at
 * the start are used again by the merge checks, and the expected counts build on the merges made
 * before them.
 */
#include <gtest/gtest.h>

#include "ast/document.h"
#include "ast/testing_builders.h"

namespace norq::ast {
namespace {

TEST(ScalarEnumTest, ImportMergeAndNeighbours) {
  Document doc;
  int64_t scalar = doc.ImportScalarTypeDefinition("Date", "");
  EXPECT_FALSE(doc.ScalarTypeDefinitions[scalar].Description.IsDefined);
  EXPECT_EQ(doc.ScalarTypeDefinitionDescriptionString(scalar), "");
  int64_t red = doc.ImportEnumValueDefinition("RED", "", {});
  int64_t color = doc.ImportEnumTypeDefinition("Color", "", {red});
  EXPECT_TRUE(doc.EnumTypeDefinitionContainsEnumValue(color, "RED"));
  EXPECT_FALSE(doc.EnumTypeDefinitionContainsEnumValue(color, "red"));
  Node c{NodeKindEnumTypeDefinition, color};
  EXPECT_TRUE(doc.EnumValueDefinitionIsFirst(red, c));
  EXPECT_TRUE(doc.EnumValueDefinitionIsLast(red, c));
  // red is in color's list, so the false result here comes from the ancestor's kind alone.
  EXPECT_FALSE(doc.EnumValueDefinitionIsFirst(red, Node{NodeKindObjectTypeDefinition, 0}));
  EXPECT_EQ(doc.EnumValueDefinitionDirectiveByName(red, "x"), std::make_pair(int64_t{0}, false));
  EXPECT_FALSE(
      doc.EnumTypeDefinitionHasEnumValueDefinition(doc.ImportEnumTypeDefinition("E", "", {})));

  EnumTypeExtension ext;
  ext.Name = doc.Input.AppendInputString("Color");
  ext.HasDirectives = true;
  ext.Directives.Refs = {doc.ImportDirective("d", {})};
  doc.EnumTypeExtensions.push_back(ext);
  doc.ExtendEnumTypeDefinitionByEnumTypeExtension(color, 0);
  // Merging extension 0 twice is not filtered: its one directive is added each time, giving 2, and
  // two merged nodes are recorded.
  doc.ExtendEnumTypeDefinitionByEnumTypeExtension(color, 0);
  EXPECT_EQ(doc.EnumTypeDefinitions[color].EnumValuesDefinition.Refs, (RefList{red}));
  EXPECT_EQ(doc.EnumTypeDefinitions[color].Directives.Refs.size(), 2u);
  EXPECT_EQ(doc.Index.MergedTypeExtensions.size(), 2u);

  ScalarTypeExtension sext;
  sext.Name = doc.Input.AppendInputString("Time");
  doc.ScalarTypeExtensions.push_back(sext);
  // No scalar named Time exists yet, so this call has to create the definition.
  doc.ImportAndExtendScalarTypeDefinitionByScalarTypeExtension(0);
  EXPECT_EQ(doc.NodeByNameStr("Time").first.Kind, NodeKindScalarTypeDefinition);
  EXPECT_EQ(doc.Index.MergedTypeExtensions.back(), (Node{NodeKindScalarTypeExtension, 0}));
}

}  // namespace
}  // namespace norq::ast
