/*
 * Checks the operations a Document offers on generic Node values: names, directive locations, root
 * order, interface and fragment rules, look-ups, and removal of directives and selections. The
 * tests fill a fresh Document through Import and Add calls or by writing its arrays, then address
 * records by kind and ref. A ref is a position in the array for its kind, so the order of the
 * set-up calls decides which refs the expectations use. Where an operation refuses a kind, the
 * only trace is a log line, which LogCapture collects.
 */
#include <gtest/gtest.h>

#include "ast/document.h"
#include "ast/testing_builders.h"
#include "base/stdlog.h"

namespace norq::ast {
namespace {

// Captures the lines the standard log receives while it lives.
class LogCapture {
 public:
  LogCapture() {
    // The callback holds this, so a capture must stay at one address while installed; a copied or
    // moved one would not receive the lines. Each line is stored as a string of its own because a
    // string_view doesn't own its bytes.
    base::StdLog().SetOutput([this](std::string_view line) { lines.emplace_back(line); });
  }
  // Takes the callback out before lines is destroyed. It sets null instead of putting back an
  // earlier output, so captures can't be nested: the end of an inner one would also cut off the
  // outer one.
  ~LogCapture() { base::StdLog().SetOutput(nullptr); }
  std::vector<std::string> lines;
};

// Compares only the tail, so whatever the log writes before the message doesn't matter. The size
// check has to come first: for a shorter s the subtraction would wrap around to a huge position
// and compare would throw.
bool EndsWith(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

using testing::FieldDef;

TEST(NodeOpsTest, NamesOfKinds) {
  Document doc;
  int64_t obj = doc.ImportObjectTypeDefinition("User", "", {}, {});
  ObjectTypeExtension ext;
  ext.Name = doc.Input.AppendInputString("UserExt");
  int64_t extRef = doc.AddObjectTypeDefinitionExtension(ext);
  InputObjectTypeExtension inputExt;
  inputExt.Name = doc.Input.AppendInputString("In");
  // Read before push_back, when the size equals the index the new record is about to get, here 0.
  int64_t inputExtRef = static_cast<int64_t>(doc.InputObjectTypeExtensions.size());
  doc.InputObjectTypeExtensions.push_back(inputExt);

  EXPECT_EQ(doc.NodeNameBytes(Node{NodeKindObjectTypeDefinition, obj}), "User");
  EXPECT_EQ(doc.NodeNameString(Node{NodeKindObjectTypeExtension, extRef}), "UserExt");
  // The extension record does carry the name "In", yet this kind yields an empty name, just as a
  // selection set does.
  EXPECT_EQ(doc.NodeNameBytes(Node{NodeKindInputObjectTypeExtension, inputExtRef}), "");
  EXPECT_EQ(doc.NodeNameBytes(Node{NodeKindSelectionSet, 0}), "");
  // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
  // inside the braces.
  EXPECT_EQ((Node{NodeKindObjectTypeDefinition, obj}.NameString(doc)), "User");
}

TEST(NodeOpsTest, AddRootNodeEntersNamelessKindsUnderTheEmptyName) {
  Document doc;
  Node op = doc.AddOperationDefinitionToRootNodes(OperationDefinition{});
  // The operation has no Name set, so the look-up below must return this same node together with
  // true.
  doc.AddRootNode(op);
  EXPECT_EQ(doc.NodeByNameStr(""), std::make_pair(op, true));
}

TEST(NodeOpsTest, DirectiveLocationAndKindWordByKind) {
  Document doc;
  OperationDefinition unknownOp;
  OperationDefinition mutation;
  mutation.OperationType = OperationTypeMutation;
  Node unknown = doc.AddOperationDefinitionToRootNodes(unknownOp);
  Node mut = doc.AddOperationDefinitionToRootNodes(mutation);
  // Imported first, so it has ref 0 and the next one has ref 1. Only ref 1 is listed by an input
  // object, and that membership decides between the argument and the input field location in the
  // cases below.
  doc.ImportInputValueDefinition("arg", "", doc.AddNamedType("Int"), {});
  int64_t inputField = doc.ImportInputValueDefinition("f", "", doc.AddNamedType("Int"), {});
  doc.ImportInputObjectTypeDefinition("In", "", {inputField});
  // Gives ref 0 of these three kinds a record. The object type, schema extension and directive
  // rows have no record behind them, so their answers have to come from the kind alone.
  doc.FieldDefinitions.emplace_back();
  doc.EnumValueDefinitions.emplace_back();
  doc.ScalarTypeExtensions.emplace_back();

  // An empty error means that no error is expected. The word is either a directive location word
  // or, where the kind has none, the name of the kind itself.
  struct Case {
    Node node;
    DirectiveLocation location;
    std::string error;
    std::string word;
  };
  // An unknown location doesn't always come with an error: the operation without a type gives it
  // with an empty message, while the scalar extension and the directive give it with one. Both
  // input values share one word although their locations differ.
  const Case cases[] = {
      {{NodeKindObjectTypeDefinition, 0}, TypeSystemDirectiveLocationObject, "", "OBJECT"},
      {{NodeKindSchemaExtension, 0},
       TypeSystemDirectiveLocationSchema,
       "",
       "NodeKindSchemaExtension"},
      {unknown, DirectiveLocationUnknown, "", "NodeKindOperationDefinition"},
      {mut, ExecutableDirectiveLocationMutation, "", "MUTATION"},
      // GraphQL allows directives here; they are not refused.
      {{NodeKindFieldDefinition, 0},
       TypeSystemDirectiveLocationFieldDefinition,
       "",
       "FIELD_DEFINITION"},
      {{NodeKindEnumValueDefinition, 0}, TypeSystemDirectiveLocationEnumValue, "", "ENUM_VALUE"},
      {{NodeKindInputValueDefinition, 0},
       TypeSystemDirectiveLocationArgumentDefinition,
       "",
       "INPUT_FIELD_DEFINITION"},
      {{NodeKindInputValueDefinition, inputField},
       TypeSystemDirectiveLocationInputFieldDefinition,
       "",
       "INPUT_FIELD_DEFINITION"},
      {{NodeKindScalarTypeExtension, 0},
       DirectiveLocationUnknown,
       "node kind: NodeKindScalarTypeExtension is not allowed to have directives",
       "NodeKindScalarTypeExtension"},
      {{NodeKindDirective, 0},
       DirectiveLocationUnknown,
       "node kind: NodeKindDirective is not allowed to have directives",
       "NodeKindDirective"},
  };
  for (const Case& c : cases) {
    auto [location, err] = doc.NodeDirectiveLocation(c.node);
    // Names the kind on failure, since all rows fail on the same source line.
    EXPECT_EQ(location, c.location) << String(c.node.Kind);
    EXPECT_EQ(err ? err.Message() : "", c.error);
    EXPECT_EQ(doc.NodeKindNameBytes(c.node), c.word);
  }
}

TEST(NodeOpsTest, RemoveDirectiveFromNode) {
  Document doc;
  int64_t d = doc.ImportDirective("skip", {});
  Field f;
  f.HasDirectives = true;
  f.Directives.Refs = {d};
  Node field = doc.AddField(f);
  // Ref 99 isn't in the list, so the list must stay as it is.
  doc.RemoveDirectiveFromNode(field, 99);
  EXPECT_EQ(doc.Fields[0].Directives.Refs.size(), 1u);
  // Taking out the last directive must also clear HasDirectives, so that flag and list agree.
  doc.RemoveDirectiveFromNode(field, d);
  EXPECT_TRUE(doc.Fields[0].Directives.Refs.empty());
  EXPECT_FALSE(doc.Fields[0].HasDirectives);

  // Installed only now, so the count of one line below covers the union call and not the removals
  // above.
  LogCapture log;
  UnionTypeDefinition u;
  u.Directives.Refs = {d};
  doc.AddUnionTypeDefinition(u);
  doc.RemoveDirectiveFromNode(Node{NodeKindUnionTypeDefinition, 0}, d);
  EXPECT_EQ(doc.UnionTypeDefinitions[0].Directives.Refs.size(), 1u);
  // ASSERT stops the test here if no line arrived; the next check would otherwise index an empty
  // vector.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(EndsWith(log.lines[0],
                       "RemoveDirectiveFromNode not implemented for node kind: "
                       "NodeKindUnionTypeDefinition\n"));
}

TEST(NodeOpsTest, ImplementsInterfaceComparesFieldNamesOnly) {
  Document doc;
  int64_t obj =
      doc.ImportObjectTypeDefinition("O", "", {FieldDef(doc, "a"), FieldDef(doc, "b")}, {});
  int64_t ba = doc.ImportInterfaceTypeDefinition("I", "", {FieldDef(doc, "b"), FieldDef(doc, "a")});
  int64_t c = doc.ImportInterfaceTypeDefinition("J", "", {FieldDef(doc, "c")});
  int64_t none = doc.ImportInterfaceTypeDefinition("K", "", {});
  Node o{NodeKindObjectTypeDefinition, obj};
  EXPECT_TRUE(doc.NodeImplementsInterface(o, Node{NodeKindInterfaceTypeDefinition, ba}));
  EXPECT_FALSE(doc.NodeImplementsInterface(o, Node{NodeKindInterfaceTypeDefinition, c}));
  EXPECT_TRUE(doc.NodeImplementsInterface(o, Node{NodeKindInterfaceTypeDefinition, none}));
}

TEST(NodeOpsTest, FragmentTypeChecks) {
  Document doc;
  int64_t user = doc.ImportObjectTypeDefinition("User", "", {FieldDef(doc, "id")}, {});
  int64_t other = doc.ImportObjectTypeDefinition("Other", "", {FieldDef(doc, "x")}, {});
  int64_t node = doc.ImportInterfaceTypeDefinition("Node", "", {FieldDef(doc, "id")});
  // The union member is wrapped in a non-null type, so membership must be decided by the name
  // inside the wrapper.
  int64_t member = doc.AddNonNullType(doc.AddNamedType("User"));
  int64_t un = doc.ImportUnionTypeDefinition("Result", "", {member});
  Node u{NodeKindObjectTypeDefinition, user};
  Node o{NodeKindObjectTypeDefinition, other};
  Node i{NodeKindInterfaceTypeDefinition, node};
  Node r{NodeKindUnionTypeDefinition, un};
  EXPECT_TRUE(doc.NodeIsUnionMember(u, r));
  EXPECT_FALSE(doc.NodeIsUnionMember(o, r));
  // The two meet in User: it is a member of Result and has the id field that Node asks for.
  EXPECT_TRUE(doc.UnionNodeIntersectsInterfaceNode(r, i));
  EXPECT_TRUE(doc.NodeFragmentIsAllowedOnNode(u, u));
  // Two object types match only when they are the same type, unlike the pairs below, which need
  // just one object type in common.
  EXPECT_FALSE(doc.NodeFragmentIsAllowedOnNode(o, u));
  EXPECT_TRUE(doc.NodeFragmentIsAllowedOnNode(i, u));
  EXPECT_TRUE(doc.NodeFragmentIsAllowedOnNode(u, i));
  EXPECT_TRUE(doc.NodeFragmentIsAllowedOnNode(r, u));
  EXPECT_TRUE(doc.NodeFragmentIsAllowedOnNode(i, r));
  EXPECT_TRUE(doc.NodeFragmentIsAllowedOnNode(r, i));
  // Neither a scalar as the enclosing type nor a field as the fragment type can match.
  EXPECT_FALSE(doc.NodeFragmentIsAllowedOnNode(u, Node{NodeKindScalarTypeDefinition, 0}));
  EXPECT_FALSE(doc.NodeFragmentIsAllowedOnNode(Node{NodeKindField, 0}, u));
}

TEST(NodeOpsTest, LastRootNodePassesOverGaps) {
  Document doc;
  Node obj{NodeKindObjectTypeDefinition, 0};
  // Unknown nodes count as gaps. Looking back from the end, refs 2 and 1 are passed over, so the
  // object at index 0 is the last real root.
  doc.RootNodes = {obj, {NodeKindUnknown, 1}, {NodeKindUnknown, 2}};
  EXPECT_TRUE(doc.NodeIsLastRootNode(obj));
  EXPECT_FALSE(doc.NodeIsLastRootNode(Node{NodeKindObjectTypeDefinition, 1}));
  // Turns the remaining real root into a gap too, which leaves no last root, the same result as
  // for the empty list below.
  doc.UpdateRootNode(0, 0, NodeKindUnknown);
  EXPECT_FALSE(doc.NodeIsLastRootNode(obj));
  doc.RootNodes.clear();
  EXPECT_FALSE(doc.NodeIsLastRootNode(obj));
}

TEST(NodeOpsTest, ResolverTypeName) {
  Document doc;
  int64_t obj = doc.ImportObjectTypeDefinition("User", "", {}, {});
  Node node{NodeKindObjectTypeDefinition, obj};
  Path top{PathItem{FieldName, 0, "query"}};
  // With a single path item the result is that item's name, whatever the node is; with two items
  // it comes from the node.
  EXPECT_EQ(doc.NodeResolverTypeNameBytes(Node{NodeKindField, 0}, top), "query");
  Path two{PathItem{FieldName, 0, "query"}, PathItem{FieldName, 0, "user"}};
  EXPECT_EQ(doc.NodeResolverTypeNameString(node, two), "User");
  EXPECT_EQ(doc.NodeResolverTypeNameBytes(Node{NodeKindScalarTypeDefinition, 0}, two), "");
}

TEST(NodeOpsTest, FieldAndInputValueLookUps) {
  Document doc;
  int64_t arg = doc.ImportInputValueDefinition("id", "", doc.AddNamedType("ID"), {});
  int64_t withArgs = doc.ImportFieldDefinition("user", "", doc.AddNamedType("User"), {arg}, {});
  int64_t plain = FieldDef(doc, "plain");
  int64_t obj = doc.ImportObjectTypeDefinition("Query", "", {withArgs, plain}, {});
  Node q{NodeKindObjectTypeDefinition, obj};
  EXPECT_EQ(doc.NodeFieldDefinitionByName(q, "plain"), std::make_pair(plain, true));
  EXPECT_EQ(doc.NodeFieldDefinitionByName(q, "nope"), std::make_pair(int64_t{-1}, false));
  EXPECT_EQ(doc.NodeFieldDefinitionArgumentDefinitionByName(q, "user", "id"), arg);
  EXPECT_EQ(doc.NodeFieldDefinitionArgumentDefinitionByName(q, "user", "x"), -1);
  // A query for input fields on an object type misses with ref 0, not -1. Since arg also has ref 0
  // here, only the bool tells a miss from a hit.
  EXPECT_EQ(doc.NodeInputFieldDefinitionByName(q, "id"), std::make_pair(int64_t{0}, false));
  Node plainNode{NodeKindFieldDefinition, plain};
  // A field without arguments has neither a first nor a last one, while a sole argument, as below,
  // is both.
  EXPECT_FALSE(doc.InputValueDefinitionIsFirst(arg, plainNode));
  EXPECT_FALSE(doc.InputValueDefinitionIsLast(arg, plainNode));
  Node withArgsNode{NodeKindFieldDefinition, withArgs};
  EXPECT_TRUE(doc.InputValueDefinitionIsFirst(arg, withArgsNode));
  EXPECT_TRUE(doc.InputValueDefinitionIsLast(arg, withArgsNode));
}

TEST(NodeOpsTest, RemoveNodeFromSelectionSet) {
  Document doc;
  Node set = doc.AddSelectionSet();
  doc.AddSelection(set.Ref, Selection{SelectionKindField, 0});
  doc.AddSelection(set.Ref, Selection{SelectionKindInlineFragment, 0});
  doc.AddSelection(set.Ref, Selection{SelectionKindField, 1});
  // The three selections have refs 0, 1 and 2. The first field shares ref 0 with the inline
  // fragment, so the match needs kind as well as ref, and only selection 1 goes.
  doc.RemoveNodeFromNode(Node{NodeKindInlineFragment, 0}, set);
  EXPECT_EQ(doc.SelectionSets[set.Ref].SelectionRefs, (RefList{0, 2}));
  doc.RemoveNodeFromSelectionSet(set.Ref, Node{NodeKindField, 5});
  EXPECT_EQ(doc.SelectionSets[set.Ref].SelectionRefs.size(), 2u);

  LogCapture log;
  // An argument can't be a selection, and a field isn't a container to remove from; both calls
  // leave the set alone and log one line each.
  doc.RemoveNodeFromSelectionSet(set.Ref, Node{NodeKindArgument, 0});
  doc.RemoveNodeFromNode(Node{NodeKindField, 0}, Node{NodeKindField, 0});
  EXPECT_EQ(doc.SelectionSets[set.Ref].SelectionRefs.size(), 2u);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_TRUE(EndsWith(log.lines[0],
                       "RemoveNodeFromSelectionSet not implemented for node: NodeKindArgument\n"));
  EXPECT_TRUE(
      EndsWith(log.lines[1], "RemoveNodeFromNode not implemented for from: NodeKindField\n"));
}

}  // namespace
}  // namespace norq::ast
