/*
 * Checks operations, variable definitions, selection editing and deep copies against small
 * documents made with the Exec builder. Refs are given out in order from 0 within each kind of
 * record, and many expected values depend on that, so adding a builder call early in a test can
 * shift the numbers after it. The tests also set flags and lists by hand to reach states where the
 * two disagree.
 */
#include <gtest/gtest.h>

#include "ast/document.h"
#include "ast/testing_builders.h"

namespace norq::ast {
namespace {

using testing::Exec;
using testing::F;
using testing::S;

TEST(OperationsTest, NamesAndCounts) {
  Exec e;
  e.doc.AddOperationDefinitionToRootNodes(OperationDefinition{});
  // Has no root node, so the count below stays at 1.
  e.doc.OperationDefinitions.push_back(OperationDefinition{});
  EXPECT_TRUE(e.doc.OperationNameExists(""));
  EXPECT_FALSE(e.doc.OperationNameExists("Named"));
  EXPECT_EQ(e.doc.NumOfOperationDefinitions(), 1);
  // Adding an operation to the root nodes does not enter it in the index.
  EXPECT_TRUE(e.doc.Index.FirstNodeByNameStr("").second == false);
}

TEST(OperationsTest, VariablesAndUnusedNames) {
  Exec e;
  Node op = e.doc.AddOperationDefinitionToRootNodes(OperationDefinition{});
  EXPECT_EQ(e.doc.GenerateUnusedVariableDefinitionName(op.Ref), "a");
  for (std::string_view n : {"a", "b"}) {
    e.doc.AddVariableDefinitionToOperationDefinition(op.Ref, e.doc.ImportVariableValue(n),
                                                     e.doc.AddNamedType("Int"));
  }
  EXPECT_EQ(e.doc.GenerateUnusedVariableDefinitionName(op.Ref), "c");
  EXPECT_TRUE(e.doc.OperationDefinitionHasVariableDefinition(op.Ref, "b"));
  // The ref is 1 because "b" was the second definition added.
  EXPECT_EQ(e.doc.VariableDefinitionByNameAndOperation(op.Ref, "b"),
            std::make_pair(int64_t{1}, true));
  EXPECT_FALSE(e.doc.VariableDefinitionsBefore(0));
  EXPECT_TRUE(e.doc.VariableDefinitionsAfter(0));
  EXPECT_TRUE(e.doc.VariableDefinitionsBefore(1));
  // No operation lists 7 yet, and an unlisted definition has no neighbours.
  EXPECT_FALSE(e.doc.VariableDefinitionsAfter(7));
  // Takes the remaining single letters, which forces the two-letter name.
  for (char c = 'c'; c <= 'z'; c++) {
    e.doc.AddVariableDefinitionToOperationDefinition(
        op.Ref, e.doc.ImportVariableValue(std::string(1, c)), e.doc.AddNamedType("Int"));
  }
  EXPECT_EQ(e.doc.GenerateUnusedVariableDefinitionName(op.Ref), "aa");

  // Attaching to an operation that has none starts a new list.
  Node other = e.doc.AddOperationDefinitionToRootNodes(OperationDefinition{});
  // Leaves refs in the list while HasVariableDefinitions is still off; they must vanish when 5 is
  // attached.
  e.doc.OperationDefinitions[other.Ref].VariableDefinitions.Refs = {0, 1};
  e.doc.AddImportedVariableDefinitionToOperationDefinition(other.Ref, 5);
  EXPECT_EQ(e.doc.OperationDefinitions[other.Ref].VariableDefinitions.Refs, (RefList{5}));
}

TEST(SelectionsTest, EditingSets) {
  Exec e;
  int64_t a = e.Field("a");
  int64_t b = e.Field("b");
  int64_t c = e.Field("c");
  // Sets list selection refs, which here happen to equal the field refs 0, 1 and 2.
  int64_t set = e.Set({F(a), F(b), F(c)});
  int64_t empty = e.Set({});
  // An empty replacement removes position 1, so {0, 1, 2} becomes {0, 2}.
  e.doc.ReplaceSelectionOnSelectionSet(set, 1, empty);
  EXPECT_EQ(e.doc.SelectionSets[set].SelectionRefs, (RefList{0, 2}));
  e.doc.RemoveFromSelectionSet(set, 1);
  EXPECT_EQ(e.doc.SelectionSets[set].SelectionRefs, (RefList{0}));
  int64_t two = e.Set({F(b), F(c)});
  // Replaces the only entry with two. The printed refs are those of fields b and c.
  e.doc.ReplaceSelectionOnSelectionSet(set, 0, two);
  EXPECT_EQ(e.doc.PrintSelections(e.doc.SelectionSets[set].SelectionRefs),
            "[{Kind:SelectionKindField Ref:1},{Kind:SelectionKindField Ref:2}]");
  e.doc.AppendSelectionSet(set, two);
  // Two entries plus the two appended.
  EXPECT_EQ(e.doc.SelectionSets[set].SelectionRefs.size(), 4u);
  e.doc.EmptySelectionSet(set);
  e.doc.AddSelection(set, Selection{SelectionKindInlineFragment, 0});
  EXPECT_EQ(e.doc.PrintSelections(e.doc.SelectionSets[set].SelectionRefs),
            "[{Kind:SelectionKindInlineFragment Ref:0}]");
  EXPECT_EQ(e.doc.PrintSelections({}), "[]");
  // The set holds one entry at this point, so position 3 is out of range.
  EXPECT_THROW(e.doc.RemoveFromSelectionSet(set, 3), std::out_of_range);
}

// Field a has the alias "x" and b has none, so name and alias lookups can be told apart.
TEST(SelectionsTest, NeighboursAndNameSearch) {
  Exec e;
  int64_t a = e.Field("a", "x");
  int64_t b = e.Field("b");
  Node set{NodeKindSelectionSet, e.Set({F(a), F(b)})};
  Node single{NodeKindSelectionSet, e.Set({F(a)})};
  EXPECT_TRUE(e.doc.SelectionsBeforeField(b, set));
  EXPECT_FALSE(e.doc.SelectionsBeforeField(a, set));
  EXPECT_TRUE(e.doc.SelectionsAfterField(a, set));
  EXPECT_FALSE(e.doc.SelectionsAfterField(b, set));
  // A lone selection has nothing after it.
  EXPECT_FALSE(e.doc.SelectionsAfterField(a, single));
  // Field 9 is not in the set; its position of -1 must not count as coming before the last entry.
  EXPECT_FALSE(e.doc.SelectionsAfterField(9, set));
  // The ref is valid, but the node is not a selection set, so the kind alone decides.
  EXPECT_FALSE(e.doc.SelectionsAfterField(a, Node{NodeKindField, set.Ref}));
  EXPECT_TRUE(e.doc.SelectionSetHasFieldSelectionWithNameOrAliasString(set.Ref, "x"));
  EXPECT_TRUE(e.doc.SelectionSetHasFieldSelectionWithNameOrAliasString(set.Ref, "a"));
  // The alias text stays in place; the flag alone switches it off.
  e.doc.Fields[a].Alias.IsDefined = false;
  EXPECT_FALSE(e.doc.SelectionSetHasFieldSelectionWithNameOrAliasString(set.Ref, "x"));
}

TEST(CopyTest, FieldCopiesOwnTextListsAndFlags) {
  Exec e;
  int64_t inner = e.Field("inner");
  int64_t f = e.Field("outer", "o", {e.Arg("n", "1")}, e.Set({F(inner), S(e.Spread("Frag"))}));
  // CopyField copies arguments only when this flag is on.
  e.doc.Fields[f].HasArguments = true;
  int64_t copy = e.doc.CopyField(f);
  EXPECT_EQ(e.doc.FieldNameBytes(copy), "outer");
  EXPECT_EQ(e.doc.FieldAliasOrNameBytes(copy), "o");
  // The ranges differ although the text is equal, so the copy has its own text.
  EXPECT_NE(e.doc.Fields[copy].Name, e.doc.Fields[f].Name);
  EXPECT_TRUE(e.doc.ArgumentSetsAreEquals(e.doc.FieldArguments(copy), e.doc.FieldArguments(f)));
  const RefList& copiedSet = e.doc.SelectionSets[e.doc.Fields[copy].SelectionSet].SelectionRefs;
  ASSERT_EQ(copiedSet.size(), 2u);
  EXPECT_EQ(e.doc.FragmentSpreadNameBytes(e.doc.Selections[copiedSet[1]].Ref), "Frag");

  int64_t plain = e.Field("p");
  // A ref in the list with the flag off must not be carried into the copy.
  e.doc.Fields[plain].Arguments.Refs = {0};
  int64_t plainCopy = e.doc.CopyField(plain);
  EXPECT_FALSE(e.doc.Fields[plainCopy].HasSelections);
  EXPECT_EQ(e.doc.Fields[plainCopy].SelectionSet, 0);
  EXPECT_TRUE(e.doc.Fields[plainCopy].Arguments.Refs.empty());

  // A selection of unknown kind has no node to copy, so its copy gets ref -1.
  int64_t odd = e.doc.AddSelectionToDocument(Selection{SelectionKindUnknown, 4});
  EXPECT_EQ(e.doc.Selections[e.doc.CopySelection(odd)].Ref, -1);
  EXPECT_TRUE(e.doc.SelectionSets[e.doc.CopySelectionSet(e.Set({}))].SelectionRefs.empty());
}

}  // namespace
}  // namespace norq::ast
