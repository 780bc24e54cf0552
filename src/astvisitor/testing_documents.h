// Test documents and a logging visitor shared by the walker's tests.
//
// Thread-safety: test helpers, used by one test thread at a time.
#pragma once

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ast/document.h"
#include "astvisitor/walker.h"

namespace norq::astvisitor::testing {

// A small schema built through the library's import operations:
//   scalar ID  scalar String  scalar Boolean
//   directive @include(if: Boolean!) on FIELD | FRAGMENT_SPREAD | INLINE_FRAGMENT
//   interface Node { id: ID! }
//   type User implements Node @key { id: ID! name(upper: Boolean): String friends: [User!]! }
//   type Query { user(id: ID!): User search: [SearchResult] }
//   union SearchResult = User
//   enum Color { RED GREEN }
//   input Filter { color: Color = RED }
//   schema { query: Query }
inline void BuildSchema(ast::Document& d) {
  // No ref is kept from these imports; the later steps name the scalars by string, as in the
  // Boolean! type of the next argument.
  d.ImportScalarTypeDefinition("ID", "");
  d.ImportScalarTypeDefinition("String", "");
  d.ImportScalarTypeDefinition("Boolean", "");
  // Children are built before their parents, because a parent import takes the refs of its
  // children. The trailing {} gives the argument no default value, in contrast to red further
  // down.
  int64_t ifArg = d.ImportInputValueDefinition("if", "", d.AddNonNullNamedType("Boolean"), {});
  // The locations are passed in a different order from the sketch above, though the set is the
  // same. Keep that in mind when comparing a log of directive locations with the sketch.
  d.ImportDirectiveDefinition("include", "", {ifArg},
                              {"INLINE_FRAGMENT", "FIELD", "FRAGMENT_SPREAD"});
  d.ImportInterfaceTypeDefinition(
      "Node", "", {d.ImportFieldDefinition("id", "", d.AddNonNullNamedType("ID"), {}, {})});
  int64_t upper = d.ImportInputValueDefinition("upper", "", d.AddNamedType("Boolean"), {});
  // Wrapping types are built from the inside out: User! first, then [User!], then [User!]!.
  // Swapping the list and non-null calls would describe another type.
  int64_t friends = d.AddNonNullType(d.AddListType(d.AddNonNullNamedType("User")));
  // Elements of a braced list are evaluated left to right, so the field definitions are created in
  // the order id, name, friends. The id here is a separate field definition from the one in Node.
  // The key directive is applied without a definition for it being imported, so a lookup of its
  // definition in this document has nothing to find.
  d.ImportObjectTypeDefinitionWithDirectives(
      "User", "",
      {d.ImportFieldDefinition("id", "", d.AddNonNullNamedType("ID"), {}, {}),
       d.ImportFieldDefinition("name", "", d.AddNamedType("String"), {upper}, {}),
       d.ImportFieldDefinition("friends", "", friends, {}, {})},
      {d.AddNamedType("Node")}, {d.ImportDirective("key", {})});
  // This input value is the argument of Query.user. It shares just its name with the id fields
  // above, which are field definitions and have refs of their own kind.
  int64_t id = d.ImportInputValueDefinition("id", "", d.AddNonNullNamedType("ID"), {});
  // SearchResult is named here before the union is imported below, and User's friends field
  // likewise names User before that type exists. Types are tied together by name, so the import
  // order of definitions can change without touching these references.
  d.ImportObjectTypeDefinition(
      "Query", "",
      {d.ImportFieldDefinition("user", "", d.AddNamedType("User"), {id}, {}),
       d.ImportFieldDefinition("search", "", d.AddListType(d.AddNamedType("SearchResult")), {},
                               {})},
      {});
  d.ImportUnionTypeDefinition("SearchResult", "", {d.AddNamedType("User")});
  d.ImportEnumTypeDefinition(
      "Color", "",
      {d.ImportEnumValueDefinition("RED", "", {}), d.ImportEnumValueDefinition("GREEN", "", {})});
  // The leading true marks the default as present. The value refers to an enum literal made by
  // ImportEnumValue, which is separate from the RED value definition inside Color, so renaming one
  // means renaming the other.
  ast::DefaultValue red{true, {}, ast::Value{ast::ValueKindEnum, d.ImportEnumValue("RED"), {}}};
  d.ImportInputObjectTypeDefinition(
      "Filter", "", {d.ImportInputValueDefinition("color", "", d.AddNamedType("Color"), red)});
  // Just the query root is given a type name; the other two arguments are empty, matching the
  // schema block in the sketch.
  d.ImportSchemaDefinition("Query", "", "");
}

// Builders for executable documents.
struct OperationBuilder {
  // Held by reference, so the document must outlive the builder. The methods append to it, and the
  // refs they return are meaningful just for this document and for the kind of node that the
  // method builds.
  ast::Document& d;

  // Returns the new field's ref, to be wrapped by F before it goes into a set. Nested fields are
  // made by building the inner set first and passing its ref; the default of -1 means a leaf
  // field. Empty args or directives leave the matching Has flag false.
  int64_t Field(std::string_view name, std::string_view alias = "", ast::RefList args = {},
                int64_t set = -1, ast::RefList directives = {}) {
    ast::Field f;
    f.Name = d.Input.AppendInputString(name);
    if (!alias.empty()) f.Alias = ast::Alias{true, d.Input.AppendInputString(alias), {}};
    // The flag has to be read before the list is moved on the next line, since a moved-from list
    // can no longer be relied on to hold its elements. The same order is kept for directives and
    // variables in the other methods.
    f.HasArguments = !args.empty();
    f.Arguments.Refs = std::move(args);
    // Zero is a valid set ref, so the test is >= 0. A set of 0 gives HasSelections true and
    // SelectionSet 0, while -1 gives false and also 0, which means SelectionSet may be read only
    // when the flag is true.
    f.HasSelections = set >= 0;
    f.SelectionSet = set >= 0 ? set : 0;
    f.HasDirectives = !directives.empty();
    f.Directives.Refs = std::move(directives);
    return d.AddField(f).Ref;
  }
  // Adds the selections in the order given. The members must already exist, so the set of an inner
  // field gets its ref before the set that contains the field. An empty vector still creates a set
  // and returns its ref.
  int64_t Set(std::vector<ast::Selection> selections) {
    int64_t set = d.AddSelectionSet().Ref;
    for (const ast::Selection& s : selections) d.AddSelection(set, s);
    return set;
  }
  // Stores the fragment's name and no ref to its definition, so a spread can be built before
  // Fragment is called for that name, as BuildOperation does with UserFields.
  int64_t Spread(std::string_view name, ast::RefList directives = {}) {
    ast::FragmentSpread s;
    s.FragmentName = d.Input.AppendInputString(name);
    s.HasDirectives = !directives.empty();
    s.Directives.Refs = std::move(directives);
    return d.AddFragmentSpread(s);
  }
  // Unlike Field, this has no way to say that there is no set: HasSelections is always true, so
  // the caller must pass a real set ref.
  int64_t Inline(std::string_view typeName, int64_t set) {
    ast::InlineFragment f;
    // An empty type name builds the bare "... { }" form, with -1 as the type ref instead of a
    // named type. Code that reads the condition has to test for -1 first.
    f.TypeCondition.Type = typeName.empty() ? -1 : d.AddNamedType(typeName);
    f.SelectionSet = set;
    f.HasSelections = true;
    return d.AddInlineFragment(f);
  }
  // The set must be a real ref, because HasSelections is set unconditionally. The variables list
  // holds refs returned by Variable, which does not attach them to an operation itself.
  int64_t Operation(ast::OperationType type, std::string_view name, int64_t set,
                    ast::RefList variables = {}, ast::RefList directives = {}) {
    ast::OperationDefinition op;
    op.OperationType = type;
    op.Name = d.Input.AppendInputString(name);
    op.SelectionSet = set;
    op.HasSelections = true;
    op.HasVariableDefinitions = !variables.empty();
    op.VariableDefinitions.Refs = std::move(variables);
    op.HasDirectives = !directives.empty();
    op.Directives.Refs = std::move(directives);
    return d.AddOperationDefinitionToRootNodes(op).Ref;
  }
  // Stores the definition and then registers it as a root node by hand. The type condition is
  // always a named type; there is no bare form as in Inline.
  int64_t Fragment(std::string_view name, std::string_view typeName, int64_t set) {
    ast::FragmentDefinition f;
    f.Name = d.Input.AppendInputString(name);
    f.TypeCondition.Type = d.AddNamedType(typeName);
    f.SelectionSet = set;
    f.HasSelections = true;
    d.FragmentDefinitions.push_back(f);
    // The new element is the last one, so its ref is the size minus one: the first fragment makes
    // the size 1 and gets ref 0.
    int64_t ref = static_cast<int64_t>(d.FragmentDefinitions.size()) - 1;
    // Storing the definition does not make it a top-level node. Without this step the fragment
    // would sit in its table but be absent from the root nodes.
    d.AddRootNode(ast::Node{ast::NodeKindFragmentDefinition, ref});
    return ref;
  }
  // Takes the name without the dollar sign and makes the type non-null, so ("id", "ID") declares
  // $id: ID!. The result is no root node and belongs to an operation only once its ref is passed
  // to Operation.
  int64_t Variable(std::string_view name, std::string_view typeName, ast::RefList directives = {}) {
    ast::VariableDefinition v;
    v.VariableValue = ast::Value{ast::ValueKindVariable, d.ImportVariableValue(name), {}};
    v.Type = d.AddNonNullNamedType(typeName);
    v.HasDirectives = !directives.empty();
    v.Directives.Refs = std::move(directives);
    d.VariableDefinitions.push_back(v);
    return static_cast<int64_t>(d.VariableDefinitions.size()) - 1;
  }
};

// A ref is just an index and does not say which table it belongs to. These three wrappers pair it
// with its selection kind, so using the wrong one would point at an unrelated node.
inline ast::Selection F(int64_t ref) { return {ast::SelectionKindField, ref}; }
inline ast::Selection S(int64_t ref) { return {ast::SelectionKindFragmentSpread, ref}; }
inline ast::Selection I(int64_t ref) { return {ast::SelectionKindInlineFragment, ref}; }

// query Q($id: ID! @v) @op {
//   user(id: $id) {
//     id
//     ...UserFields @include(if: true)
//     ... on User { friends { name } }
//     ... { me: name }
//   }
// }
// fragment UserFields on User { name(upper: true) }
inline void BuildOperation(ast::Document& d) {
  OperationBuilder b{d};
  // In this boolean value the 1 stands for true, as in the sketch above; the upper argument below
  // uses the same form.
  int64_t include = d.ImportDirective(
      "include", {d.ImportArgument("if", ast::Value{ast::ValueKindBoolean, 1, {}})});
  // The document is built from the innermost set outwards. If set refs count up from 0, the set
  // holding name gets 0, the two inline fragment sets 1 and 2, userSet 3, the operation's set 4
  // and the fragment's set 5. LogVisitor prints these numbers, so reordering the calls changes the
  // logged text.
  int64_t friends = b.Field("friends", "", {}, b.Set({F(b.Field("name"))}));
  int64_t userSet = b.Set({F(b.Field("id")), S(b.Spread("UserFields", {include})),
                           I(b.Inline("User", b.Set({F(friends)}))),
                           I(b.Inline("", b.Set({F(b.Field("name", "me"))})))});
  // The call yields a variable value and an argument that uses it, here id: $id. Just the argument
  // is needed, and the cast to void keeps the unused half of the pair from raising a warning.
  auto [variable, idArg] = d.ImportVariableValueArgument("id", "id");
  (void)variable;
  int64_t user = b.Field("user", "", {idArg}, userSet);
  // BuildSchema defines neither v nor op, so these two directives exist only where they are
  // applied. The variable's ref is handed over here because Variable leaves that to its caller.
  b.Operation(ast::OperationTypeQuery, "Q", b.Set({F(user)}),
              {b.Variable("id", "ID", {d.ImportDirective("v", {})})},
              {d.ImportDirective("op", {})});
  int64_t upper = d.ImportArgument("upper", ast::Value{ast::ValueKindBoolean, 1, {}});
  // Built after the operation, so the operation comes first among the nodes these two calls add,
  // and the spread above has already used the name.
  b.Fragment("UserFields", "User", b.Set({F(b.Field("name", "", {upper}))}));
}

// Records every callback as one line: the callback, the node's name, and
// the walker's depth, path and type in scope at that moment.
class LogVisitor : public AllNodesVisitor {
 public:
  // Keeps plain pointers and owns none of the three objects. Callback refs are resolved in doc,
  // while the enclosing type is resolved in scope. For an operation these differ, scope being the
  // document that defines the types; they may be the same when the walked document defines its own
  // types.
  LogVisitor(Walker* walker, ast::Document* doc, ast::Document* scope)
      : walker_(walker), doc_(doc), scope_(scope) {}

  // Grows with each callback and is not reset by this class, so a second walk with the same
  // visitor appends to the first log unless the test clears it.
  std::vector<std::string> lines;
  // Called after each callback's line is recorded, to steer the walk.
  std::function<void(const std::string& event, int64_t ref)> hook;
  // Ends each line with a newline, the last one included; with no lines recorded the result is an
  // empty string. Expected texts must therefore end in a newline too.
  std::string Text() const {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
  }

  // A document has no ref or name here, so the hook gets 0 and the line shows two spaces between
  // the event and "path=". Both document arguments are ignored in favour of the pointers given at
  // construction.
  void EnterDocument(ast::Document*, ast::Document*) override { Line("EnterDocument", "", 0); }
  void LeaveDocument(ast::Document*, ast::Document*) override { Line("LeaveDocument", "", 0); }
  // The argument is an enumerator and not an index into a table, so it skips Name. The hook
  // receives its numeric value in place of a ref.
  void EnterDirectiveLocation(ast::DirectiveLocation l) override {
    Line("EnterDirectiveLocation", ast::String(l), l);
  }
  void LeaveDirectiveLocation(ast::DirectiveLocation l) override {
    Line("LeaveDirectiveLocation", ast::String(l), l);
  }
  // The ref names a type and not a definition node, hence the direct lookup by TypeNameBytes
  // instead of a node kind passed to On.
  void EnterUnionMemberType(int64_t ref) override {
    Line("EnterUnionMemberType", std::string(doc_->TypeNameBytes(ref)), ref);
  }
  void LeaveUnionMemberType(int64_t ref) override {
    Line("LeaveUnionMemberType", std::string(doc_->TypeNameBytes(ref)), ref);
  }
  // From here on the callbacks go through On, which turns kind and ref into a name. The event text
  // is a literal, so it has to be kept equal to the method's name by hand.
  void EnterOperationDefinition(int64_t ref) override {
    On("EnterOperationDefinition", ast::NodeKindOperationDefinition, ref);
  }
  void LeaveOperationDefinition(int64_t ref) override {
    On("LeaveOperationDefinition", ast::NodeKindOperationDefinition, ref);
  }
  void EnterSelectionSet(int64_t ref) override {
    On("EnterSelectionSet", ast::NodeKindSelectionSet, ref);
  }
  void LeaveSelectionSet(int64_t ref) override {
    On("LeaveSelectionSet", ast::NodeKindSelectionSet, ref);
  }
  void EnterField(int64_t ref) override { On("EnterField", ast::NodeKindField, ref); }
  void LeaveField(int64_t ref) override { On("LeaveField", ast::NodeKindField, ref); }
  void EnterArgument(int64_t ref) override { On("EnterArgument", ast::NodeKindArgument, ref); }
  void LeaveArgument(int64_t ref) override { On("LeaveArgument", ast::NodeKindArgument, ref); }
  void EnterFragmentSpread(int64_t ref) override {
    On("EnterFragmentSpread", ast::NodeKindFragmentSpread, ref);
  }
  void LeaveFragmentSpread(int64_t ref) override {
    On("LeaveFragmentSpread", ast::NodeKindFragmentSpread, ref);
  }
  void EnterInlineFragment(int64_t ref) override {
    On("EnterInlineFragment", ast::NodeKindInlineFragment, ref);
  }
  void LeaveInlineFragment(int64_t ref) override {
    On("LeaveInlineFragment", ast::NodeKindInlineFragment, ref);
  }
  void EnterFragmentDefinition(int64_t ref) override {
    On("EnterFragmentDefinition", ast::NodeKindFragmentDefinition, ref);
  }
  void LeaveFragmentDefinition(int64_t ref) override {
    On("LeaveFragmentDefinition", ast::NodeKindFragmentDefinition, ref);
  }
  void EnterVariableDefinition(int64_t ref) override {
    On("EnterVariableDefinition", ast::NodeKindVariableDefinition, ref);
  }
  void LeaveVariableDefinition(int64_t ref) override {
    On("LeaveVariableDefinition", ast::NodeKindVariableDefinition, ref);
  }
  void EnterDirective(int64_t ref) override { On("EnterDirective", ast::NodeKindDirective, ref); }
  void LeaveDirective(int64_t ref) override { On("LeaveDirective", ast::NodeKindDirective, ref); }
  void EnterObjectTypeDefinition(int64_t ref) override {
    On("EnterObjectTypeDefinition", ast::NodeKindObjectTypeDefinition, ref);
  }
  void LeaveObjectTypeDefinition(int64_t ref) override {
    On("LeaveObjectTypeDefinition", ast::NodeKindObjectTypeDefinition, ref);
  }
  void EnterFieldDefinition(int64_t ref) override {
    On("EnterFieldDefinition", ast::NodeKindFieldDefinition, ref);
  }
  void LeaveFieldDefinition(int64_t ref) override {
    On("LeaveFieldDefinition", ast::NodeKindFieldDefinition, ref);
  }
  void EnterInputValueDefinition(int64_t ref) override {
    On("EnterInputValueDefinition", ast::NodeKindInputValueDefinition, ref);
  }
  void LeaveInputValueDefinition(int64_t ref) override {
    On("LeaveInputValueDefinition", ast::NodeKindInputValueDefinition, ref);
  }
  void EnterInterfaceTypeDefinition(int64_t ref) override {
    On("EnterInterfaceTypeDefinition", ast::NodeKindInterfaceTypeDefinition, ref);
  }
  void LeaveInterfaceTypeDefinition(int64_t ref) override {
    On("LeaveInterfaceTypeDefinition", ast::NodeKindInterfaceTypeDefinition, ref);
  }
  void EnterInterfaceTypeExtension(int64_t ref) override {
    On("EnterInterfaceTypeExtension", ast::NodeKindInterfaceTypeExtension, ref);
  }
  void LeaveInterfaceTypeExtension(int64_t ref) override {
    On("LeaveInterfaceTypeExtension", ast::NodeKindInterfaceTypeExtension, ref);
  }
  void EnterObjectTypeExtension(int64_t ref) override {
    On("EnterObjectTypeExtension", ast::NodeKindObjectTypeExtension, ref);
  }
  void LeaveObjectTypeExtension(int64_t ref) override {
    On("LeaveObjectTypeExtension", ast::NodeKindObjectTypeExtension, ref);
  }
  void EnterScalarTypeDefinition(int64_t ref) override {
    On("EnterScalarTypeDefinition", ast::NodeKindScalarTypeDefinition, ref);
  }
  void LeaveScalarTypeDefinition(int64_t ref) override {
    On("LeaveScalarTypeDefinition", ast::NodeKindScalarTypeDefinition, ref);
  }
  void EnterScalarTypeExtension(int64_t ref) override {
    On("EnterScalarTypeExtension", ast::NodeKindScalarTypeExtension, ref);
  }
  void LeaveScalarTypeExtension(int64_t ref) override {
    On("LeaveScalarTypeExtension", ast::NodeKindScalarTypeExtension, ref);
  }
  void EnterUnionTypeDefinition(int64_t ref) override {
    On("EnterUnionTypeDefinition", ast::NodeKindUnionTypeDefinition, ref);
  }
  void LeaveUnionTypeDefinition(int64_t ref) override {
    On("LeaveUnionTypeDefinition", ast::NodeKindUnionTypeDefinition, ref);
  }
  void EnterUnionTypeExtension(int64_t ref) override {
    On("EnterUnionTypeExtension", ast::NodeKindUnionTypeExtension, ref);
  }
  void LeaveUnionTypeExtension(int64_t ref) override {
    On("LeaveUnionTypeExtension", ast::NodeKindUnionTypeExtension, ref);
  }
  void EnterEnumTypeDefinition(int64_t ref) override {
    On("EnterEnumTypeDefinition", ast::NodeKindEnumTypeDefinition, ref);
  }
  void LeaveEnumTypeDefinition(int64_t ref) override {
    On("LeaveEnumTypeDefinition", ast::NodeKindEnumTypeDefinition, ref);
  }
  void EnterEnumTypeExtension(int64_t ref) override {
    On("EnterEnumTypeExtension", ast::NodeKindEnumTypeExtension, ref);
  }
  void LeaveEnumTypeExtension(int64_t ref) override {
    On("LeaveEnumTypeExtension", ast::NodeKindEnumTypeExtension, ref);
  }
  void EnterEnumValueDefinition(int64_t ref) override {
    On("EnterEnumValueDefinition", ast::NodeKindEnumValueDefinition, ref);
  }
  void LeaveEnumValueDefinition(int64_t ref) override {
    On("LeaveEnumValueDefinition", ast::NodeKindEnumValueDefinition, ref);
  }
  void EnterInputObjectTypeDefinition(int64_t ref) override {
    On("EnterInputObjectTypeDefinition", ast::NodeKindInputObjectTypeDefinition, ref);
  }
  void LeaveInputObjectTypeDefinition(int64_t ref) override {
    On("LeaveInputObjectTypeDefinition", ast::NodeKindInputObjectTypeDefinition, ref);
  }
  void EnterInputObjectTypeExtension(int64_t ref) override {
    On("EnterInputObjectTypeExtension", ast::NodeKindInputObjectTypeExtension, ref);
  }
  void LeaveInputObjectTypeExtension(int64_t ref) override {
    On("LeaveInputObjectTypeExtension", ast::NodeKindInputObjectTypeExtension, ref);
  }
  void EnterDirectiveDefinition(int64_t ref) override {
    On("EnterDirectiveDefinition", ast::NodeKindDirectiveDefinition, ref);
  }
  void LeaveDirectiveDefinition(int64_t ref) override {
    On("LeaveDirectiveDefinition", ast::NodeKindDirectiveDefinition, ref);
  }
  void EnterSchemaDefinition(int64_t ref) override {
    On("EnterSchemaDefinition", ast::NodeKindSchemaDefinition, ref);
  }
  void LeaveSchemaDefinition(int64_t ref) override {
    On("LeaveSchemaDefinition", ast::NodeKindSchemaDefinition, ref);
  }
  void EnterSchemaExtension(int64_t ref) override {
    On("EnterSchemaExtension", ast::NodeKindSchemaExtension, ref);
  }
  void LeaveSchemaExtension(int64_t ref) override {
    On("LeaveSchemaExtension", ast::NodeKindSchemaExtension, ref);
  }
  // NodeKindUnknown is used as a tag here: Name has a case for it that reads the root operation
  // table. No other callback passes this kind to On.
  void EnterRootOperationTypeDefinition(int64_t ref) override {
    On("EnterRootOperationTypeDefinition", ast::NodeKindUnknown, ref);
  }
  void LeaveRootOperationTypeDefinition(int64_t ref) override {
    On("LeaveRootOperationTypeDefinition", ast::NodeKindUnknown, ref);
  }

 private:
  void On(const std::string& event, ast::NodeKind kind, int64_t ref) {
    Line(event, Name(kind, ref), ref);
  }
  // Picks the lookup by kind, because the same ref value means a different node in each table. The
  // result is an owned string, so the recorded line does not depend on the document's buffer
  // staying unchanged.
  std::string Name(ast::NodeKind kind, int64_t ref) const {
    ast::Document& d = *doc_;
    switch (kind) {
      case ast::NodeKindArgument:
        return std::string(d.ArgumentNameBytes(ref));
      case ast::NodeKindFieldDefinition:
        return std::string(d.FieldDefinitionNameBytes(ref));
      case ast::NodeKindInputValueDefinition:
        return std::string(d.InputValueDefinitionNameBytes(ref));
      case ast::NodeKindEnumValueDefinition:
        return std::string(d.EnumValueDefinitionNameBytes(ref));
      case ast::NodeKindFragmentDefinition:
        return std::string(d.FragmentDefinitionNameBytes(ref));
      case ast::NodeKindFragmentSpread:
        return std::string(d.FragmentSpreadNameBytes(ref));
      case ast::NodeKindOperationDefinition:
        return std::string(d.OperationDefinitionNameBytes(ref));
      case ast::NodeKindVariableDefinition:
        return std::string(d.VariableDefinitionNameBytes(ref));
      case ast::NodeKindInlineFragment:
        // The prefix sets inline fragments apart from spreads and keeps the name from being blank.
        // A fragment on User is logged as "on:User".
        return "on:" + std::string(d.InlineFragmentTypeConditionName(ref));
      case ast::NodeKindField:
        // The alias wins over the name, so the aliased field "me: name" is logged as "me".
        return std::string(d.FieldAliasOrNameBytes(ref));
      case ast::NodeKindUnknown:
        // Logs which operation the entry is for and not the type it names.
        return ast::String(d.RootOperationTypeDefinitions.at(ref).OperationType);
      case ast::NodeKindSelectionSet:
        // A selection set has no name, so its ref stands in: set 3 is logged as "#3".
        return "#" + std::to_string(ref);
      default:
        return std::string(d.NodeNameBytes(ast::Node{kind, ref}));
    }
  }
  // Reads the walker's state at the moment of the call, so the log shows what a visitor could see
  // then. With Depth 1, a field user inside Query becomes two spaces followed by "EnterField user
  // path=... type=Query".
  void Line(const std::string& event, const std::string& name, int64_t ref) {
    std::string enclosing = "-";
    // Outside any type the kind is unknown and there is no node to look up, so the dash stays.
    if (walker_->EnclosingTypeDefinition.Kind != ast::NodeKindUnknown) {
      enclosing = std::string(scope_->NodeNameBytes(walker_->EnclosingTypeDefinition));
    }
    lines.push_back(std::string(walker_->Depth * 2, ' ') + event + " " + name +
                    " path=" + walker_->Path.String() + " type=" + enclosing);
    // Runs after the line is stored, so the hook finds its own event in lines.back() and whatever
    // it does to the walker cannot alter that line. The test is needed because calling an empty
    // std::function throws.
    if (hook) hook(event, ref);
  }

  // Must be the walker that makes the callbacks, since depth, path and enclosing type are read
  // from it.
  Walker* walker_;
  ast::Document* doc_;
  ast::Document* scope_;
};

// Reads the whole file without splitting on whitespace. If the file cannot be opened nothing is
// copied and the result is an empty string, the same as for an empty file, so a wrong path shows
// up only in the test's comparison.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace norq::astvisitor::testing
