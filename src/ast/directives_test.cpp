/*
 * Checks how a document builds, prints, compares, copies and attaches directives, and how it
 * answers questions about directive definitions. The first test imports an argument and some
 * directives, works on lists of their refs and then hangs one directive on a field. The second
 * imports an argument with a default value, hands its ref to a directive definition and queries
 * that definition by name. The steps inside a test share one document, so later checks depend on
 * the records added before them.
 */
#include <gtest/gtest.h>

#include "ast/document.h"
#include "ast/testing_builders.h"

namespace norq::ast {
namespace {

using testing::Exec;
using testing::FieldDef;

TEST(DirectivesTest, ListsPrintingAndCopies) {
  Exec e;
  // Boolean ref 1 is the second entry of BooleanValues, which holds false and then true, hence
  // "true" in the printed text below.
  int64_t include = e.doc.ImportDirective(
      "include", {e.doc.ImportArgument("if", Value{ValueKindBoolean, 1, {}})});
  std::string out;
  BufferWriter w(&out);
  EXPECT_FALSE(e.doc.PrintDirective(include, w));
  EXPECT_EQ(out, "@include(if: true)");

  int64_t skip1 = e.doc.ImportDirective("skip", {});
  int64_t skip2 = e.doc.ImportDirective("skip", {});
  DirectiveList list{{skip1, include, skip2}};
  EXPECT_TRUE(list.HasDirectiveByName(e.doc, "include"));
  // Removal by name takes out the first match: {skip1, include, skip2} becomes {include, skip2},
  // and skip2 stays.
  list.RemoveDirectiveByName(e.doc, "skip");
  EXPECT_EQ(list.Refs, (RefList{include, skip2}));
  list.RemoveDirectiveByName(e.doc, "none");
  EXPECT_EQ(list.Refs.size(), 2u);
  // Order counts, so the same two refs swapped are unequal, while two separate skip records with
  // equal content match.
  EXPECT_FALSE(e.doc.DirectiveSetsAreEqual(RefList{include, skip2}, RefList{skip2, include}));
  EXPECT_TRUE(e.doc.DirectiveSetsAreEqual(RefList{skip1}, RefList{skip2}));

  int64_t copy = e.doc.CopyDirective(skip1);
  EXPECT_FALSE(e.doc.Directives[copy].HasArguments);
  EXPECT_TRUE(e.doc.Directives[copy].Arguments.Refs.empty());
  int64_t deep = e.doc.CopyDirective(include);
  EXPECT_TRUE(e.doc.DirectivesAreEqual(include, deep));
  // Equal content under different argument refs shows that the copy has argument records of its
  // own.
  EXPECT_NE(e.doc.Directives[deep].Arguments.Refs, e.doc.Directives[include].Arguments.Refs);

  int64_t f = e.Field("f");
  Node field{NodeKindField, f};
  EXPECT_FALSE(e.doc.DirectiveIsFirst(include, field));
  EXPECT_TRUE(e.doc.AddDirectiveToNode(include, field));
  EXPECT_TRUE(e.doc.FieldHasDirectives(f));
  EXPECT_TRUE(e.doc.DirectiveIsFirst(include, field));
  EXPECT_TRUE(e.doc.DirectiveIsLast(include, field));
  int64_t obj = e.doc.ImportObjectTypeDefinition("O", "", {}, {});
  // An object type definition is refused here, and the next line checks that nothing was attached.
  EXPECT_FALSE(e.doc.AddDirectiveToNode(include, Node{NodeKindObjectTypeDefinition, obj}));
  EXPECT_TRUE(e.doc.ObjectTypeDefinitions[obj].Directives.Refs.empty());
  EXPECT_EQ(e.doc.DirectiveArgumentValueByName(include, "if").first.Ref, 1);
  EXPECT_FALSE(e.doc.DirectiveArgumentValueByName(include, "x").second);
}

TEST(DirectiveDefinitionsTest, ImportAndDefaults) {
  Document doc;
  int64_t reason = doc.ImportInputValueDefinition(
      "reason", "", doc.AddNamedType("String"),
      DefaultValue{true, {}, Value{ValueKindString, doc.ImportStringValue("old", false), {}}});
  int64_t def = doc.ImportDirectiveDefinition("deprecated", "why", {reason}, {"FIELD", "NOPE"});
  const DirectiveDefinition& d = doc.DirectiveDefinitions[def];
  // Goes through location numbers 0 to 19. FIELD sets its own flag, and the unknown name NOPE sets
  // none of them.
  for (int64_t l = 0; l < 20; l++) {
    EXPECT_EQ(d.DirectiveLocations.Get(static_cast<DirectiveLocation>(l)),
              l == ExecutableDirectiveLocationField);
  }
  EXPECT_TRUE(d.HasArgumentsDefinitions);
  EXPECT_EQ(doc.DirectiveDefinitionDescriptionString(def), "why");
  EXPECT_EQ(doc.NodeByNameStr("deprecated").first, (Node{NodeKindDirectiveDefinition, def}));
  EXPECT_FALSE(doc.DirectiveDefinitions[doc.ImportDirectiveDefinition("x", "", {}, {})]
                   .HasArgumentsDefinitions);

  EXPECT_EQ(doc.DirectiveDefinitionArgumentDefaultValueString("deprecated", "reason"), "old");
  // The default is a string, so the integer reader falls back to -1, just as it does for an
  // argument that does not exist.
  EXPECT_EQ(doc.DirectiveDefinitionArgumentDefaultValueInt64("deprecated", "reason"), -1);
  EXPECT_EQ(doc.DirectiveDefinitionArgumentDefaultValueInt64("deprecated", "nope"), -1);
  EXPECT_EQ(doc.DirectiveDefinitionArgumentDefaultValueFloat32("deprecated", "nope"), -1);
  EXPECT_FALSE(doc.DirectiveDefinitionArgumentDefaultValueBool("deprecated", "reason"));
  EXPECT_EQ(doc.DirectiveDefinitionArgumentDefaultValueString("deprecated", "nope"), "");

  // The first definition of a name decides where the directive is allowed.
  doc.ImportDirectiveDefinition("deprecated", "", {}, {"QUERY", "FIELD_DEFINITION"});
  EXPECT_TRUE(doc.DirectiveIsAllowedOnNodeKind("deprecated", NodeKindField, OperationTypeUnknown));
  EXPECT_FALSE(doc.DirectiveIsAllowedOnNodeKind("deprecated", NodeKindOperationDefinition,
                                                OperationTypeQuery));
  doc.ImportDirectiveDefinition("q", "", {}, {"QUERY", "FIELD_DEFINITION", "ENUM_VALUE"});
  EXPECT_TRUE(
      doc.DirectiveIsAllowedOnNodeKind("q", NodeKindOperationDefinition, OperationTypeQuery));
  // A directive declared for QUERY needs the operation type to match, and an unknown type does
  // not.
  EXPECT_FALSE(
      doc.DirectiveIsAllowedOnNodeKind("q", NodeKindOperationDefinition, OperationTypeUnknown));
  EXPECT_TRUE(doc.DirectiveIsAllowedOnNodeKind("q", NodeKindFieldDefinition, OperationTypeUnknown));
  EXPECT_TRUE(
      doc.DirectiveIsAllowedOnNodeKind("q", NodeKindEnumValueDefinition, OperationTypeUnknown));
  EXPECT_FALSE(doc.DirectiveIsAllowedOnNodeKind("nope", NodeKindField, OperationTypeUnknown));
}

}  // namespace
}  // namespace norq::ast
