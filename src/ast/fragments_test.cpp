/*
 * Walks one document through the fragment calls in a fixed order: type name and root position,
 * inline fragments without a type condition, then replacement of spreads. The steps share state:
 * the selection set shortened by the first replacement is the one the second works on, and the
 * list of replaced spreads grows until Index.Reset().
 */
#include <gtest/gtest.h>

#include "ast/document.h"
#include "ast/testing_builders.h"

namespace norq::ast {
namespace {

using testing::Exec;
using testing::F;
using testing::S;

TEST(FragmentsTest, TypeNamesAndReplacement) {
  Exec e;
  FragmentDefinition def;
  def.Name = e.doc.Input.AppendInputString("F");
  def.TypeCondition.Type = e.doc.AddNonNullType(e.doc.AddListType(e.doc.AddNamedType("User")));
  e.doc.FragmentDefinitions.push_back(def);
  EXPECT_EQ(e.doc.FragmentDefinitionTypeName(0), "User");
  EXPECT_EQ(e.doc.FragmentDefinitionRef("F"), std::make_pair(int64_t{0}, true));
  // The definition sits in its table but not yet in RootNodes.
  EXPECT_FALSE(e.doc.FragmentDefinitionIsLastRootNode(0));
  e.doc.AddRootNode(Node{NodeKindFragmentDefinition, 0});
  EXPECT_TRUE(e.doc.FragmentDefinitionIsLastRootNode(0));

  InlineFragment bare;
  int64_t b = e.doc.AddInlineFragment(bare);
  EXPECT_FALSE(e.doc.InlineFragmentHasTypeCondition(b));
  EXPECT_EQ(e.doc.InlineFragmentTypeConditionNameString(b), "");
  e.doc.InlineFragments[b].Directives.Refs = {e.doc.ImportDirective("d", {})};
  EXPECT_TRUE(e.doc.InlineFragmentHasDirectives(b));
  EXPECT_EQ(e.doc.InlineFragments[e.doc.CopyInlineFragment(b)].SelectionSet, 0);

  int64_t spread = e.Spread("F");
  int64_t x = e.Field("x");
  // The same spread stands at both ends, so a single replacement must leave the second one: three
  // refs become two.
  int64_t set = e.Set({S(spread), F(x), S(spread)});
  int64_t empty = e.Set({});
  EXPECT_FALSE(e.doc.FragmentDefinitionIsUsed("F"));
  e.doc.ReplaceFragmentSpread(set, spread, empty);
  EXPECT_EQ(e.doc.SelectionSets[set].SelectionRefs.size(), 2u);
  EXPECT_EQ(e.doc.Index.ReplacedFragmentSpreads, (std::vector<int64_t>{spread}));
  EXPECT_TRUE(e.doc.FragmentDefinitionIsUsed("F"));

  e.doc.ReplaceFragmentSpreadWithInlineFragment(set, spread, empty, TypeCondition{{}, -1});
  // After the first replacement the list is [x, spread], so the inline fragment lands at position
  // 1.
  const Selection& replaced = e.doc.Selections[e.doc.SelectionSets[set].SelectionRefs[1]];
  EXPECT_EQ(replaced.Kind, SelectionKindInlineFragment);
  EXPECT_FALSE(e.doc.InlineFragments[replaced.Ref].HasSelections);
  size_t fragments = e.doc.InlineFragments.size();
  // Spread 99 is not in the set: an inline fragment is still appended, but nothing more is
  // recorded as replaced.
  e.doc.ReplaceFragmentSpreadWithInlineFragment(set, 99, empty, TypeCondition{});
  EXPECT_EQ(e.doc.InlineFragments.size(), fragments + 1);
  EXPECT_EQ(e.doc.Index.ReplacedFragmentSpreads.size(), 2u);
  e.doc.Index.Reset();
  EXPECT_FALSE(e.doc.FragmentDefinitionIsUsed("F"));
}

}  // namespace
}  // namespace norq::ast
