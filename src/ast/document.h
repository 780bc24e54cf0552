// Document: one GraphQL document in arena form. Every record kind lives in
// a list of its own; records point to each other by ref (position in that
// list, -1 for none); every name and text is a byte range of one input
// buffer. Records are only appended (root operation type definitions
// aside), so refs stay valid until Reset, which empties the document and
// keeps its storage. Documents are pooled process-wide (NewDocument and
// Recycle).
//
// Refs and ranges handed to an operation must lie within their lists and
// the input; an out-of-range ref makes the operation throw
// std::out_of_range rather than read outside a list. Printing, the
// conversion to JSON and copying stop at values, types and selection sets
// nested deeper than the calling task's stack can walk: the first two
// return an error, copying throws NestingError; comparing values and
// looking for a variable in one walk without recursing, so they answer at
// any depth. Readers return views
// (ByteSlice, std::string_view) into the input, valid until the input is
// next appended to or reset; texts that are appended may themselves be
// views into the same input.
//
// Thread-safety: a Document has no lock; one task at a time builds, reads
// or changes it. The pool functions may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ast/kinds.h"
#include "ast/path.h"
#include "ast/records.h"
#include "ast/writer.h"
#include "base/error.h"

namespace norq::ast {

// XXH64 with seed 0, the key of the name index.
uint64_t NameHash(ByteSlice name);

// Owns the bytes that the names and texts of a document refer to by range. A range keeps its
// meaning when more bytes are appended, because it stands for positions. Growth of RawBytes may
// move the buffer, though, so a view taken earlier must be fetched again through ByteSlice after
// an append.
struct Input {
  std::string RawBytes;
  int64_t Length = 0;
  int64_t InputPosition = 0;
  Position TextPosition;
  std::string Variables;

  void Reset();
  // The parameter type is written ast::ByteSlice because the member function ByteSlice, declared
  // further down, has the same name as the type. Without the qualifier the name would mean the
  // function inside this struct.
  void ResetInputBytes(ast::ByteSlice bytes);
  void ResetInputString(std::string_view text) { ResetInputBytes(text); }
  // Keep the returned range, as it is the link between a record and its text. A record built by
  // hand needs such a range before it is passed to one of the Add methods of Document, while the
  // Import methods take plain text.
  ByteSliceReference AppendInputBytes(ast::ByteSlice bytes);
  ByteSliceReference AppendInputString(std::string_view text) { return AppendInputBytes(text); }
  ast::ByteSlice ByteSlice(ByteSliceReference range) const;
  // Turns the slice into a string view without copying bytes, so the result becomes invalid at the
  // same moment as the slice.
  std::string_view ByteSliceString(ByteSliceReference range) const { return ByteSlice(range); }
  bool ByteSliceReferenceContentEquals(ByteSliceReference left, ByteSliceReference right) const;
};

// The name index. Unlike a bare hash map it keeps each entry's name, so two
// names whose hashes collide never answer for each other.
class Index {
 public:
  std::string QueryTypeName;
  std::string MutationTypeName;
  std::string SubscriptionTypeName;
  std::vector<int64_t> ReplacedFragmentSpreads;
  // Read by Document::RemoveMergedTypeExtensions, which deletes these nodes from RootNodes. That
  // call leaves this list as it is, so the entries remain here afterwards.
  std::vector<Node> MergedTypeExtensions;

  Index();
  void Reset();
  void AddNodeStr(std::string_view name, Node node) { AddNodeBytes(name, node); }
  void AddNodeBytes(ByteSlice name, Node node);
  // Gives back the nodes in a vector of their own, so a caller may change the index while walking
  // the result.
  std::pair<std::vector<Node>, bool> NodesByNameStr(std::string_view name) const {
    return NodesByNameBytes(name);
  }
  std::pair<std::vector<Node>, bool> NodesByNameBytes(ByteSlice name) const;
  std::pair<Node, bool> FirstNodeByNameStr(std::string_view name) const {
    return FirstNodeByNameBytes(name);
  }
  std::pair<Node, bool> FirstNodeByNameBytes(ByteSlice name) const;
  // GraphQL lets an extension carry the name of the type it extends, so one name can lead to
  // several nodes. Use this lookup when an extension is no acceptable answer; FirstNodeByNameBytes
  // makes no such distinction in its name or result.
  std::pair<Node, bool> FirstNonExtensionNodeByNameBytes(ByteSlice name) const;
  void RemoveNodeByName(ByteSlice name);
  // Both nodes have the same type, so the compiler does not notice swapped arguments. The node to
  // be replaced comes before the new one.
  void ReplaceNode(ByteSlice name, Node oldNode, Node newNode);
  bool IsRootOperationTypeNameBytes(ByteSlice name) const;
  bool IsRootOperationTypeNameString(std::string_view name) const {
    return IsRootOperationTypeNameBytes(name);
  }

 private:
  // Name is a string owned by the entry instead of a view or a range, so the entry does not depend
  // on the input buffer and can be compared directly with the name asked for.
  struct Entry {
    std::string Name;
    ast::Node Node;
  };
  // The key is the hash and the value a list, because one hash can stand for several entries:
  // nodes of the same name, and different names that collide. If two names both hashed to 7, their
  // entries would sit together under 7, and a lookup has to compare Entry::Name before it accepts
  // one.
  std::unordered_map<uint64_t, std::vector<Entry>> nodes_;
};

// True for the seven extension kinds.
bool IsExtensionKind(Node node);

// Thrown by ValueContentBytes for a value kind without text content (Go's
// panic in the same place).
class ValueContentError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Thrown by the copies of values and selection sets that nest deeper than
// the calling task's stack can walk; the records copied until then stay
// appended to the document, referred to by nothing.
class NestingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The lists are public, so callers can edit records in place. Hold on to a ref instead of a C++
// reference or pointer to a record: an append may make a vector grow and move its elements, which
// leaves the number valid but not the address. Several members have the same name as their type,
// which is why those types are written with ast:: in front.
class Document {
 public:
  ast::Input Input;
  // An entry pairs a kind with a ref, and both are needed to name a record: ref 0 can exist in
  // ObjectTypeDefinitions and in FragmentDefinitions at the same time. Taking an entry off this
  // list leaves the record itself in the list of its kind.
  std::vector<Node> RootNodes;
  std::vector<SchemaDefinition> SchemaDefinitions;
  std::vector<SchemaExtension> SchemaExtensions;
  // This is the list that the file comment exempts from the append-only rule. Do not keep refs
  // into it across calls that replace root operation types; look them up again.
  std::vector<RootOperationTypeDefinition> RootOperationTypeDefinitions;
  // Nodes hold directives by ref, so one record can hang on several nodes, and an edit to it shows
  // wherever it is held. Use CopyDirective when a node needs a record of its own.
  std::vector<Directive> Directives;
  std::vector<Argument> Arguments;
  std::vector<ObjectTypeDefinition> ObjectTypeDefinitions;
  std::vector<ObjectTypeExtension> ObjectTypeExtensions;
  std::vector<FieldDefinition> FieldDefinitions;
  // A wrapped type is a chain of records joined by ref. The type [String!] takes three: the name
  // String, a non-null type around it and a list type around that. The inner one must exist first,
  // since the outer one is added with its ref.
  std::vector<Type> Types;
  std::vector<InputValueDefinition> InputValueDefinitions;
  std::vector<InputObjectTypeDefinition> InputObjectTypeDefinitions;
  std::vector<InputObjectTypeExtension> InputObjectTypeExtensions;
  std::vector<ScalarTypeDefinition> ScalarTypeDefinitions;
  std::vector<ScalarTypeExtension> ScalarTypeExtensions;
  std::vector<InterfaceTypeDefinition> InterfaceTypeDefinitions;
  std::vector<InterfaceTypeExtension> InterfaceTypeExtensions;
  std::vector<UnionTypeDefinition> UnionTypeDefinitions;
  std::vector<UnionTypeExtension> UnionTypeExtensions;
  std::vector<EnumTypeDefinition> EnumTypeDefinitions;
  std::vector<EnumTypeExtension> EnumTypeExtensions;
  std::vector<EnumValueDefinition> EnumValueDefinitions;
  std::vector<DirectiveDefinition> DirectiveDefinitions;
  // A value is a kind and a ref, and the kind picks the list in which the ref counts. Kind string
  // with ref 0 means StringValues[0], and kind boolean with ref 1 means BooleanValues[1]. This
  // list stores such pairs so that a pair can be named by a single number in turn.
  std::vector<ast::Value> Values;
  std::vector<ListValue> ListValues;
  std::vector<VariableValue> VariableValues;
  std::vector<ast::StringValue> StringValues;
  std::vector<ast::IntValue> IntValues;
  std::vector<FloatValue> FloatValues;
  std::vector<EnumValue> EnumValues;
  std::vector<ast::ObjectField> ObjectFields;
  std::vector<ObjectValue> ObjectValues;
  std::vector<Selection> Selections;
  std::vector<SelectionSet> SelectionSets;
  std::vector<Field> Fields;
  std::vector<InlineFragment> InlineFragments;
  std::vector<FragmentSpread> FragmentSpreads;
  std::vector<OperationDefinition> OperationDefinitions;
  std::vector<VariableDefinition> VariableDefinitions;
  std::vector<FragmentDefinition> FragmentDefinitions;
  // The position is the truth value: ref 0 is false and ref 1 is true. A reset must leave this
  // list alone, because boolean values point here without adding an entry first, and there is no
  // Add method that could bring the two entries back.
  std::vector<ast::BooleanValue> BooleanValues{false, true};
  // Storage rows for the scratch lists from NewEmptyRefs. Reset clears the records before it
  // releases the rows, because lists held in records may keep their refs there.
  RefRows Refs;
  // Index of the last row handed out, or -1 when there is none. NextRefIndex moves it up by one
  // and no method here gives back a single row, so two scratch lists do not share a row until
  // Reset starts again from the beginning.
  int64_t RefIndex = -1;
  // Lookups by name go through this index and not through RootNodes, and DeleteRootNode does not
  // update it. A caller that takes a root node out for good has to remove its name here as well if
  // lookups should no longer find it.
  ast::Index Index;

  // A new document with room for a typical document; see NewDocument for
  // a pooled one.
  Document();
  // Declaring the copy operations as deleted also keeps the compiler from adding move operations.
  // A document is therefore passed on by reference or by std::unique_ptr, as the pool functions
  // do.
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  // Lists taken from NewEmptyRefs that outlive the document keep their refs
  // in storage of their own.
  ~Document();

  // Empties every list, the index and the input, keeping their storage.
  void Reset();

  // Scratch reference lists: each call hands out the next row of Refs (a
  // zeroed row is appended past the last) and returns an empty list with
  // room for 8 refs whose storage is that row.
  int64_t NextRefIndex();
  RefList NewEmptyRefs();

  // Root nodes.
  void DeleteRootNode(Node node);
  // A second name for DeleteRootNode: it takes out the first equal entry and does nothing when
  // there is none.
  void RemoveRootNode(Node node) { DeleteRootNode(node); }
  void DeleteRootNodes(const std::vector<Node>& nodes);
  void RemoveMergedTypeExtensions();
  // Uses the plain first-match lookup of the index and not the one for non-extension nodes. Check
  // the kind of the returned node before using its ref as that of a definition. The same goes for
  // NodeByNameStr.
  std::pair<Node, bool> NodeByName(ByteSlice name) const {
    return Index.FirstNodeByNameBytes(name);
  }
  std::pair<Node, bool> NodeByNameStr(std::string_view name) const {
    return Index.FirstNodeByNameStr(name);
  }

  // Generic node operations.
  ByteSlice NodeNameBytes(Node node) const;
  // This is a view into the input, which the next append may leave dangling. NodeNameString makes
  // a copy instead; take that one when the name has to be kept while the document is being
  // changed.
  std::string_view NodeNameUnsafeString(Node node) const { return NodeNameBytes(node); }
  std::string NodeNameString(Node node) const { return std::string(NodeNameBytes(node)); }
  ByteSlice NodeKindNameBytes(Node node) const;
  ByteSlice NodeResolverTypeNameBytes(Node node, const Path& path) const;
  std::string_view NodeResolverTypeNameString(Node node, const Path& path) const {
    return NodeResolverTypeNameBytes(node, path);
  }
  void UpdateRootNode(int64_t ref, int64_t newNodeRef, NodeKind newNodeKind);
  bool NodeIsLastRootNode(Node node) const;
  void AddRootNode(Node node);
  // The parameters run ref and then kind, while Node has the kind first, and the braces put them
  // in that order. The record must already be in the list of its kind, because this step registers
  // a ref and creates no record.
  void ImportRootNode(int64_t ref, NodeKind kind) { AddRootNode(Node{kind, ref}); }
  // The span does not own the refs, and adding or removing directives on the node can move or
  // shift them. When a loop over the refs changes the node, copy them into a vector first;
  // RemoveDirectivesFromNode takes such a vector.
  std::span<const int64_t> NodeDirectives(Node node) const;
  bool NodeHasDirectiveByNameString(Node node, std::string_view directiveName) const;
  void RemoveDirectiveFromNode(Node node, int64_t directiveRef);
  void RemoveDirectivesFromNode(Node node, const std::vector<int64_t>& directiveRefs);
  // Look at the error before using the location. A base::Error tests false when the call went
  // well.
  std::pair<DirectiveLocation, base::Error> NodeDirectiveLocation(Node node) const;
  std::span<const int64_t> NodeFieldDefinitions(Node node) const;
  // The ref counts only together with the flag, which says whether the field was found. Ref 0 is a
  // proper result, the first entry of FieldDefinitions, so do not test the number against zero.
  // Other lookups that return a number and a bool are read the same way.
  std::pair<int64_t, bool> NodeFieldDefinitionByName(Node node, ByteSlice fieldName) const;
  std::span<const int64_t> NodeFieldDefinitionArgumentsDefinitions(Node node,
                                                                   ByteSlice fieldName) const;
  int64_t NodeFieldDefinitionArgumentDefinitionByName(Node node, ByteSlice fieldName,
                                                      ByteSlice argumentName) const;
  std::span<const int64_t> NodeInputFieldDefinitions(Node node) const;
  std::pair<int64_t, bool> NodeInputFieldDefinitionByName(Node node, ByteSlice name) const;
  std::span<const int64_t> NodeInputValueDefinitions(Node node) const;
  bool InputValueDefinitionIsFirst(int64_t inputValue, Node ancestor) const;
  bool InputValueDefinitionIsLast(int64_t inputValue, Node ancestor) const;
  std::span<const int64_t> NodeInterfaceRefs(Node node) const;
  std::span<const int64_t> NodeUnionMemberRefs(Node node) const;
  // Both arguments have the type Node, so a swapped call compiles and asks a different question.
  // The implementing type comes first and the interface second. NodeIsUnionMember and the fragment
  // checks below also put the node being tested first.
  bool NodeImplementsInterface(Node node, Node interfaceNode) const;
  bool NodeIsUnionMember(Node node, Node union_) const;
  bool UnionNodeIntersectsInterfaceNode(Node unionNode, Node interfaceNode) const;
  bool NodeFragmentIsAllowedOnNode(Node fragmentNode, Node onNode) const;
  bool NodeFragmentIsAllowedOnObjectTypeDefinition(Node fragmentNode, Node objectNode) const;
  bool NodeFragmentIsAllowedOnInterfaceTypeDefinition(Node fragmentNode, Node interfaceNode) const;
  bool NodeFragmentIsAllowedOnUnionTypeDefinition(Node fragmentNode, Node unionNode) const;
  // The node to take out comes first and its holder second. The compiler cannot tell them apart,
  // and a wrong kind is not noticed at compile time either.
  void RemoveNodeFromNode(Node remove, Node from);
  void RemoveNodeFromSelectionSet(int64_t set, Node node);

  // Schema definitions and root operation types.
  bool HasSchemaDefinition() const;
  int64_t SchemaDefinitionRef() const;
  int64_t AddSchemaDefinition(SchemaDefinition record);
  void AddSchemaDefinitionRootNode(SchemaDefinition record);
  // The three names are told apart by position alone: query, mutation, subscription. They are
  // plain string views, so exchanging two of them compiles. The two other methods that take three
  // names use the same order.
  void ImportSchemaDefinition(std::string_view queryTypeName, std::string_view mutationTypeName,
                              std::string_view subscriptionTypeName);
  void ReplaceRootOperationTypesOfSchemaDefinition(int64_t schemaDefinitionRef,
                                                   std::string_view queryTypeName,
                                                   std::string_view mutationTypeName,
                                                   std::string_view subscriptionTypeName);
  int64_t AddRootOperationTypeDefinition(RootOperationTypeDefinition record);
  int64_t ImportRootOperationTypeDefinition(std::string_view name, OperationType operationType);
  RefList ImportRootOperationTypeDefinitions(std::string_view queryTypeName,
                                             std::string_view mutationTypeName,
                                             std::string_view subscriptionTypeName);
  int64_t CreateRootOperationTypeDefinition(OperationType operationType, int64_t rootNodeRef);
  std::pair<int64_t, bool> ReplaceRootOperationTypeDefinition(std::string_view name,
                                                              OperationType operationType);
  // Returns a string of its own, unlike the many name readers here that return views, so the
  // result outlives later appends to the input.
  std::string RootOperationTypeDefinitionNameString(int64_t ref) const;
  bool RootOperationTypeDefinitionIsFirstInSchemaDefinition(int64_t ref, Node ancestor) const;
  bool RootOperationTypeDefinitionIsLastInSchemaDefinition(int64_t ref, Node ancestor) const;

  // Operations, variable definitions and selections.
  Node AddOperationDefinitionToRootNodes(OperationDefinition definition);
  ByteSlice OperationDefinitionNameBytes(int64_t ref) const;
  std::string_view OperationDefinitionNameString(int64_t ref) const {
    return OperationDefinitionNameBytes(ref);
  }
  bool OperationNameExists(std::string_view operationName) const;
  int64_t NumOfOperationDefinitions() const;
  bool OperationDefinitionHasVariableDefinition(int64_t ref, std::string_view variableName) const;
  // These are three plain numbers that count in three different lists: OperationDefinitions,
  // VariableValues and Types. The variable value and the type must be added beforehand, for
  // example with ImportVariableValue and AddNamedType, whose results are the second and the third
  // argument.
  void AddVariableDefinitionToOperationDefinition(int64_t operationDefinitionRef,
                                                  int64_t variableValueRef, int64_t typeRef);
  void AddImportedVariableDefinitionToOperationDefinition(int64_t operationDefinition,
                                                          int64_t variableDefinition);
  // The method is const, so it does not reserve the name it returns. Add a variable definition
  // with that name before asking again, or the same name may come back.
  std::string GenerateUnusedVariableDefinitionName(int64_t operationDefinition) const;
  ByteSlice VariableDefinitionNameBytes(int64_t ref) const;
  std::string_view VariableDefinitionNameString(int64_t ref) const {
    return VariableDefinitionNameBytes(ref);
  }
  bool VariableDefinitionHasDefaultValue(int64_t ref) const;
  ast::Value VariableDefinitionDefaultValue(int64_t ref) const;
  std::pair<int64_t, bool> VariableDefinitionByNameAndOperation(int64_t operationDefinition,
                                                                ByteSlice name) const;
  bool VariableDefinitionsBefore(int64_t variableDefinition) const;
  bool VariableDefinitionsAfter(int64_t variableDefinition) const;
  Node AddSelectionSet();
  int64_t AddSelectionSetToDocument(SelectionSet set);
  // Takes a selection but no set, so the caller still has to link the returned ref to a selection
  // set. AddSelection takes the set as well and gives no ref back.
  int64_t AddSelectionToDocument(Selection selection);
  void AddSelection(int64_t set, Selection selection);
  void EmptySelectionSet(int64_t ref);
  void AppendSelectionSet(int64_t ref, int64_t appendRef);
  void ReplaceSelectionOnSelectionSet(int64_t ref, int64_t replace, int64_t with);
  void RemoveFromSelectionSet(int64_t ref, int64_t index);
  bool SelectionSetHasFieldSelectionWithNameOrAliasBytes(int64_t set, ByteSlice nameOrAlias) const;
  bool SelectionSetHasFieldSelectionWithNameOrAliasString(int64_t set,
                                                          std::string_view nameOrAlias) const {
    return SelectionSetHasFieldSelectionWithNameOrAliasBytes(set, nameOrAlias);
  }
  bool SelectionsBeforeField(int64_t field, Node selectionSet) const;
  // The kind is needed because refs count per list: field 3 and inline fragment 3 are different
  // records with the same number. The three wrappers below differ in nothing but the kind they
  // pass.
  bool SelectionsAfter(SelectionKind selectionKind, int64_t selectionRef, Node selectionSet) const;
  bool SelectionsAfterField(int64_t ref, Node selectionSet) const {
    return SelectionsAfter(SelectionKindField, ref, selectionSet);
  }
  bool SelectionsAfterInlineFragment(int64_t ref, Node selectionSet) const {
    return SelectionsAfter(SelectionKindInlineFragment, ref, selectionSet);
  }
  bool SelectionsAfterFragmentSpread(int64_t ref, Node selectionSet) const {
    return SelectionsAfter(SelectionKindFragmentSpread, ref, selectionSet);
  }
  // Copying appends records, so spans and C++ references taken from this document before the call
  // may be invalid after it, while refs still hold. The result is the ref of the copy, and the
  // caller has to put it where the copy is wanted.
  int64_t CopySelectionSet(int64_t ref);
  int64_t CopySelection(int64_t ref);
  int64_t CopyField(int64_t ref);
  // Returns the text alone, without the error that PrintValueBytes and PrintTypeBytes hand back
  // beside theirs, so the caller has no error value to test.
  std::string PrintSelections(std::span<const int64_t> selections) const;

  // Fields, aliases and arguments.
  Node AddField(Field field);
  // The argument must already be in Arguments, for example from ImportArgument; this step joins
  // the two records by ref. fieldRef counts in Fields and argRef in Arguments.
  void AddArgumentToField(int64_t fieldRef, int64_t argRef);
  ByteSlice FieldNameBytes(int64_t ref) const;
  std::string_view FieldNameUnsafeString(int64_t ref) const { return FieldNameBytes(ref); }
  std::string FieldNameString(int64_t ref) const { return std::string(FieldNameBytes(ref)); }
  std::span<const int64_t> FieldArguments(int64_t ref) const;
  std::span<const int64_t> FieldDirectives(int64_t ref) const;
  std::pair<int64_t, bool> FieldArgument(int64_t field, ByteSlice name) const;
  bool FieldHasArguments(int64_t ref) const;
  bool FieldHasDirectives(int64_t ref) const;
  bool FieldHasSelections(int64_t ref) const;
  bool FieldsHaveSameShape(int64_t left, int64_t right) const;
  bool FieldsAreEqualFlat(int64_t left, int64_t right) const;
  // Works on the alias record itself, not on a ref, as this class has no list of aliases. The
  // caller stores the result in a field. ImportDescription likewise returns a record to be stored
  // in its owner.
  ast::Alias CopyAlias(const ast::Alias& alias);
  ByteSlice FieldAliasOrNameBytes(int64_t ref) const;
  std::string_view FieldAliasOrNameString(int64_t ref) const { return FieldAliasOrNameBytes(ref); }
  ByteSlice FieldAliasBytes(int64_t ref) const;
  std::string_view FieldAliasString(int64_t ref) const { return FieldAliasBytes(ref); }
  bool FieldAliasIsDefined(int64_t ref) const;
  void RemoveFieldAlias(int64_t ref);
  int64_t AddArgument(Argument argument);
  // The value is a kind and a ref, so what it points to must exist first. Value{ValueKindBoolean,
  // 1, {}} needs no preparation, since the entry for true is there from the start, but a string
  // needs ImportStringValue before this call.
  int64_t ImportArgument(std::string_view name, ast::Value value);
  // Both members of the pair are numbers, so the second is not a found flag as it is in the lookup
  // methods.
  std::pair<int64_t, int64_t> ImportVariableValueArgument(ByteSlice argName,
                                                          ByteSlice variableName);
  ByteSlice ArgumentNameBytes(int64_t ref) const;
  std::string_view ArgumentNameString(int64_t ref) const { return ArgumentNameBytes(ref); }
  ast::Value ArgumentValue(int64_t ref) const;
  bool ArgumentsAreEqual(int64_t left, int64_t right) const;
  bool ArgumentSetsAreEquals(std::span<const int64_t> left, std::span<const int64_t> right) const;
  // The ancestor comes first and the argument second, the reverse of DirectiveIsFirst and
  // FieldDefinitionIsFirst. The span is a view of refs and does not survive changes to the list it
  // was taken from.
  std::span<const int64_t> ArgumentsBefore(Node ancestor, int64_t argument) const;
  std::span<const int64_t> ArgumentsAfter(Node ancestor, int64_t argument) const;
  int64_t CopyArgument(int64_t ref);
  ArgumentList CopyArgumentList(const ArgumentList& list);
  // Sends the text to the writer and reports trouble through the returned error, which has to be
  // tested by the caller. A BufferWriter around a std::string collects the text in memory.
  base::Error PrintArgument(int64_t ref, Writer& writer) const;
  base::Error PrintArguments(std::span<const int64_t> refs, Writer& writer) const;

  // Fragments.
  std::pair<int64_t, bool> FragmentDefinitionRef(ByteSlice byName) const;
  ByteSlice FragmentDefinitionNameBytes(int64_t ref) const;
  std::string_view FragmentDefinitionNameString(int64_t ref) const {
    return FragmentDefinitionNameBytes(ref);
  }
  ByteSlice FragmentDefinitionTypeName(int64_t ref) const;
  bool FragmentDefinitionIsLastRootNode(int64_t ref) const;
  bool FragmentDefinitionIsUsed(ByteSlice name) const;
  int64_t AddFragmentSpread(FragmentSpread spread);
  ByteSlice FragmentSpreadNameBytes(int64_t ref) const;
  std::string_view FragmentSpreadNameString(int64_t ref) const {
    return FragmentSpreadNameBytes(ref);
  }
  int64_t CopyFragmentSpread(int64_t ref);
  // The first and the last number count in SelectionSets, the middle one in FragmentSpreads. The
  // compiler sees three equal types, so mind the order.
  void ReplaceFragmentSpread(int64_t selectionSet, int64_t spreadRef,
                             int64_t replaceWithSelectionSet);
  void ReplaceFragmentSpreadWithInlineFragment(int64_t selectionSet, int64_t spreadRef,
                                               int64_t replaceWithSelectionSet,
                                               ast::TypeCondition typeCondition);
  int64_t AddInlineFragment(InlineFragment fragment);
  bool InlineFragmentHasTypeCondition(int64_t ref) const;
  ByteSlice InlineFragmentTypeConditionName(int64_t ref) const;
  std::string_view InlineFragmentTypeConditionNameString(int64_t ref) const {
    return InlineFragmentTypeConditionName(ref);
  }
  bool InlineFragmentHasDirectives(int64_t ref) const;
  std::span<const int64_t> InlineFragmentSelections(int64_t ref) const;
  int64_t CopyInlineFragment(int64_t ref);

  // Directives and directive definitions.
  int64_t AddDirective(Directive directive);
  // Stores the name in the input and returns a ref that is not attached to a node yet;
  // AddDirectiveToNode does that. The arguments in argRefs must exist already. AddDirective is the
  // variant for a finished record, whose ranges must lie in the input of this document.
  int64_t ImportDirective(std::string_view name, RefList argRefs);
  // The result tells whether the node took the directive, so do not ignore it. A field gives true.
  // An object type definition gives false and its list stays as it was; directives for such a type
  // go in through ImportObjectTypeDefinitionWithDirectives.
  bool AddDirectiveToNode(int64_t directiveRef, Node node);
  // Gives the range and not a view, so the result can be kept across appends or stored in another
  // record of this document.
  ByteSliceReference DirectiveName(int64_t ref) const;
  ByteSlice DirectiveNameBytes(int64_t ref) const;
  std::string_view DirectiveNameString(int64_t ref) const { return DirectiveNameBytes(ref); }
  // The answer is false for a directive that the ancestor does not hold. A directive that is the
  // sole one on its node is both first and last.
  bool DirectiveIsFirst(int64_t directive, Node ancestor) const;
  bool DirectiveIsLast(int64_t directive, Node ancestor) const;
  std::span<const int64_t> DirectiveArgumentSet(int64_t ref) const;
  // Returns the kind and ref of the value, not its content. For @include(if: true), asking for
  // "if" gives ref 1, to be looked up in BooleanValues. When the directive has no argument of that
  // name, the flag is false.
  std::pair<ast::Value, bool> DirectiveArgumentValueByName(int64_t ref, ByteSlice name) const;
  bool DirectivesAreEqual(int64_t left, int64_t right) const;
  // Compares content and order, not ref numbers. Two records for @skip without arguments match
  // under different refs, but a list with the same directives in another order does not.
  bool DirectiveSetsAreEqual(std::span<const int64_t> left, std::span<const int64_t> right) const;
  // The arguments are copied too, so the copy refers to new entries in Arguments. A directive
  // without arguments gives a copy whose HasArguments is false and whose list is empty.
  int64_t CopyDirective(int64_t ref);
  DirectiveList CopyDirectiveList(const DirectiveList& list);
  base::Error PrintDirective(int64_t ref, Writer& writer) const;
  // The name leads to the first definition added under it, and a later one of the same name does
  // not change the answer. The operation type matters for operation definitions: a directive
  // declared for QUERY is allowed with OperationTypeQuery and refused with OperationTypeUnknown. A
  // name without a definition gives false.
  bool DirectiveIsAllowedOnNodeKind(std::string_view directiveName, NodeKind kind,
                                    OperationType operationType) const;
  int64_t AddDirectiveDefinition(DirectiveDefinition definition);
  // Locations are given in their GraphQL spelling, such as FIELD or ENUM_VALUE, and a string that
  // names no location is ignored. HasArgumentsDefinitions is false when argsRefs is empty. The
  // definition also enters the name index, so NodeByNameStr finds it right after the call.
  int64_t ImportDirectiveDefinition(std::string_view name, std::string_view description,
                                    RefList argsRefs, const std::vector<std::string>& locations);
  std::pair<int64_t, bool> DirectiveDefinitionByName(std::string_view name) const {
    return DirectiveDefinitionByNameBytes(name);
  }
  std::pair<int64_t, bool> DirectiveDefinitionByNameBytes(ByteSlice name) const;
  ByteSlice DirectiveDefinitionNameBytes(int64_t ref) const;
  std::string_view DirectiveDefinitionNameString(int64_t ref) const {
    return DirectiveDefinitionNameBytes(ref);
  }
  ByteSlice DirectiveDefinitionDescriptionBytes(int64_t ref) const;
  std::string_view DirectiveDefinitionDescriptionString(int64_t ref) const {
    return DirectiveDefinitionDescriptionBytes(ref);
  }
  bool DirectiveDefinitionIsRepeatable(int64_t ref) const;
  int64_t DirectiveArgumentInputValueDefinition(ByteSlice directiveName,
                                                ByteSlice argumentName) const;
  // A missing argument gives an empty text here and -1 from the Int64 and Float32 readers. A
  // default of another type is folded in as well: for the string default "old" the Bool reader
  // says false and the Int64 reader -1. When a real -1 has to be told apart, read the value itself
  // through DirectiveArgumentInputValueDefinition and InputValueDefinitionDefaultValue.
  std::string_view DirectiveDefinitionArgumentDefaultValueString(
      std::string_view directiveName, std::string_view argumentName) const;
  bool DirectiveDefinitionArgumentDefaultValueBool(std::string_view directiveName,
                                                   std::string_view argumentName) const;
  int64_t DirectiveDefinitionArgumentDefaultValueInt64(std::string_view directiveName,
                                                       std::string_view argumentName) const;
  float DirectiveDefinitionArgumentDefaultValueFloat32(std::string_view directiveName,
                                                       std::string_view argumentName) const;

  // Object and interface types, field definitions.
  ByteSlice ObjectTypeDefinitionNameBytes(int64_t ref) const;
  std::string_view ObjectTypeDefinitionNameString(int64_t ref) const {
    return ObjectTypeDefinitionNameBytes(ref);
  }
  ByteSliceReference ObjectTypeDefinitionNameRef(int64_t ref) const;
  ByteSlice ObjectTypeDescriptionNameBytes(int64_t ref) const;
  std::string_view ObjectTypeDescriptionNameString(int64_t ref) const {
    return ObjectTypeDescriptionNameBytes(ref);
  }
  ByteSlice ObjectTypeExtensionNameBytes(int64_t ref) const;
  std::string_view ObjectTypeExtensionNameString(int64_t ref) const {
    return ObjectTypeExtensionNameBytes(ref);
  }
  ByteSlice ObjectTypeExtensionDescriptionNameBytes(int64_t ref) const;
  std::string_view ObjectTypeExtensionDescriptionNameString(int64_t ref) const {
    return ObjectTypeExtensionDescriptionNameBytes(ref);
  }
  bool ObjectTypeExtensionHasFieldDefinitions(int64_t ref) const;
  bool ObjectTypeExtensionHasDirectives(int64_t ref) const;
  ByteSlice InterfaceTypeDefinitionNameBytes(int64_t ref) const;
  std::string_view InterfaceTypeDefinitionNameString(int64_t ref) const {
    return InterfaceTypeDefinitionNameBytes(ref);
  }
  ByteSlice InterfaceTypeDefinitionDescriptionBytes(int64_t ref) const;
  std::string_view InterfaceTypeDefinitionDescriptionString(int64_t ref) const {
    return InterfaceTypeDefinitionDescriptionBytes(ref);
  }
  ByteSlice InterfaceTypeExtensionNameBytes(int64_t ref) const;
  std::string_view InterfaceTypeExtensionNameString(int64_t ref) const {
    return InterfaceTypeExtensionNameBytes(ref);
  }
  ByteSlice InterfaceTypeExtensionDescriptionBytes(int64_t ref) const;
  std::string_view InterfaceTypeExtensionDescriptionString(int64_t ref) const {
    return InterfaceTypeExtensionDescriptionBytes(ref);
  }
  bool InterfaceTypeExtensionHasFieldDefinitions(int64_t ref) const;
  bool InterfaceTypeExtensionHasDirectives(int64_t ref) const;
  ByteSlice FieldDefinitionNameBytes(int64_t ref) const;
  std::string_view FieldDefinitionNameString(int64_t ref) const {
    return FieldDefinitionNameBytes(ref);
  }
  ByteSlice FieldDefinitionDescriptionBytes(int64_t ref) const;
  std::string_view FieldDefinitionDescriptionString(int64_t ref) const {
    return FieldDefinitionDescriptionBytes(ref);
  }
  bool FieldDefinitionHasDirectives(int64_t ref) const;
  int64_t AddObjectTypeDefinition(ObjectTypeDefinition record);
  int64_t AddObjectTypeDefinitionExtension(ObjectTypeExtension record);
  int64_t AddInterfaceTypeDefinition(InterfaceTypeDefinition record);
  int64_t AddInterfaceTypeExtension(InterfaceTypeExtension record);
  int64_t AddFieldDefinition(FieldDefinition record);
  bool ObjectTypeDefinitionHasField(int64_t ref, ByteSlice fieldName) const;
  // The type is given by ref and the interface by name. The variant for interfaces has the same
  // shape, but its ref counts in InterfaceTypeDefinitions.
  // TypeDefinitionContainsImplementsInterface takes names for both, with the type first.
  bool ObjectTypeDefinitionImplementsInterface(int64_t definitionRef,
                                               ByteSlice interfaceName) const;
  bool InterfaceTypeDefinitionImplementsInterface(int64_t definitionRef,
                                                  ByteSlice interfaceName) const;
  bool TypeDefinitionContainsImplementsInterface(ByteSlice typeName, ByteSlice interfaceName) const;
  // The result is a vector of its own, so root nodes can be removed while walking it.
  std::vector<Node> InterfaceTypeDefinitionImplementedByRootNodes(int64_t ref) const;
  // Types are built from the inside out: add the type reference, pass it to ImportFieldDefinition,
  // collect the field refs and hand them over here. The lists are taken by value, so a caller that
  // no longer needs its list can move it in.
  int64_t ImportObjectTypeDefinition(std::string_view name, std::string_view description,
                                     RefList fieldRefs, RefList iRefs);
  int64_t ImportObjectTypeDefinitionWithDirectives(std::string_view name,
                                                   std::string_view description, RefList fieldRefs,
                                                   RefList iRefs, RefList directiveRefs);
  int64_t ImportInterfaceTypeDefinition(std::string_view name, std::string_view description,
                                        RefList fieldRefs);
  // The lists for fields, interfaces and directives have one type and differ by position alone. A
  // mixed-up call compiles and puts refs where they are read against the wrong list.
  int64_t ImportInterfaceTypeDefinitionWithDirectives(std::string_view name,
                                                      std::string_view description,
                                                      RefList fieldRefs, RefList iRefs,
                                                      RefList directiveRefs);
  // The definition comes first and the extension second. The two refs count in different lists, so
  // exchanged numbers may even be in range and go unnoticed.
  void ExtendObjectTypeDefinitionByObjectTypeExtension(int64_t objectTypeDefinitionRef,
                                                       int64_t objectTypeExtensionRef);
  void ExtendInterfaceTypeDefinitionByInterfaceTypeExtension(int64_t interfaceTypeDefinitionRef,
                                                             int64_t interfaceTypeExtensionRef);
  // Takes the extension alone, so the caller does not choose the definition that is extended. Use
  // ExtendObjectTypeDefinitionByObjectTypeExtension when the target is already known by ref.
  void ImportAndExtendObjectTypeDefinitionByObjectTypeExtension(int64_t objectTypeExtensionRef);
  void ImportAndExtendInterfaceTypeDefinitionByInterfaceTypeExtension(
      int64_t interfaceTypeExtensionRef);
  bool RemoveObjectTypeDefinition(ByteSlice name);
  void RemoveFieldDefinitionsFromObjectTypeDefinition(
      const std::vector<int64_t>& fieldDefinitionRefs, int64_t objectTypeDefinitionRef);
  int64_t ImportFieldDefinition(std::string_view name, std::string_view description,
                                int64_t typeRef, RefList argsRefs, RefList directiveRefs);
  bool FieldDefinitionIsFirst(int64_t field, Node ancestor) const;
  bool FieldDefinitionIsLast(int64_t field, Node ancestor) const;
  std::span<const int64_t> FieldDefinitionDirectives(int64_t fieldDefinition) const;
  std::pair<int64_t, bool> FieldDefinitionDirectiveByName(int64_t fieldDefinition,
                                                          ByteSlice directiveName) const;
  bool FieldDefinitionHasNamedDirective(int64_t fieldDefinition,
                                        std::string_view directiveName) const;
  ByteSlice FieldDefinitionResolverTypeName(Node typeNode) const;
  // The refs in definitions are read in this document, so do not pass a span that came from
  // another one: the same numbers would stand for unrelated fields there.
  bool FieldDefinitionsContainField(std::span<const int64_t> definitions, ByteSlice name) const;
  bool FieldDefinitionHasArgumentsDefinitions(int64_t ref) const;
  std::span<const int64_t> FieldDefinitionArgumentsDefinitions(int64_t ref) const;
  int64_t FieldDefinitionType(int64_t ref) const;
  Node FieldDefinitionTypeNode(int64_t ref) const;

  // Input object types and input value definitions.
  ByteSlice InputObjectTypeDefinitionNameBytes(int64_t ref) const;
  std::string_view InputObjectTypeDefinitionNameString(int64_t ref) const {
    return InputObjectTypeDefinitionNameBytes(ref);
  }
  ByteSlice InputObjectTypeDefinitionDescriptionBytes(int64_t ref) const;
  std::string_view InputObjectTypeDefinitionDescriptionString(int64_t ref) const {
    return InputObjectTypeDefinitionDescriptionBytes(ref);
  }
  ByteSlice InputObjectTypeExtensionNameBytes(int64_t ref) const;
  std::string_view InputObjectTypeExtensionNameString(int64_t ref) const {
    return InputObjectTypeExtensionNameBytes(ref);
  }
  ByteSlice InputObjectTypeExtensionDescriptionBytes(int64_t ref) const;
  std::string_view InputObjectTypeExtensionDescriptionString(int64_t ref) const {
    return InputObjectTypeExtensionDescriptionBytes(ref);
  }
  bool InputObjectTypeExtensionHasInputFieldsDefinition(int64_t ref) const;
  bool InputObjectTypeExtensionHasDirectives(int64_t ref) const;
  ByteSlice InputValueDefinitionNameBytes(int64_t ref) const;
  std::string_view InputValueDefinitionNameString(int64_t ref) const {
    return InputValueDefinitionNameBytes(ref);
  }
  ByteSlice InputValueDefinitionDescriptionBytes(int64_t ref) const;
  std::string_view InputValueDefinitionDescriptionString(int64_t ref) const {
    return InputValueDefinitionDescriptionBytes(ref);
  }
  int64_t AddInputObjectTypeDefinition(InputObjectTypeDefinition record);
  int64_t AddInputValueDefinition(InputValueDefinition record);
  int64_t InputObjectTypeDefinitionInputValueDefinitionByName(
      int64_t definition, ByteSlice inputValueDefinitionName) const;
  // Goes by two names instead of refs, the type first and the input value second. Both are string
  // views, so the compiler accepts them in either order. The typed readers below take their names
  // in this order too.
  ast::Value InputObjectTypeDefinitionInputValueDefinitionDefaultValue(
      std::string_view inputObjectTypeDefinitionName,
      std::string_view inputValueDefinitionName) const;
  std::string_view InputObjectTypeDefinitionInputValueDefinitionDefaultValueString(
      std::string_view typeName, std::string_view fieldName) const;
  bool InputObjectTypeDefinitionInputValueDefinitionDefaultValueBool(
      std::string_view typeName, std::string_view fieldName) const;
  int64_t InputObjectTypeDefinitionInputValueDefinitionDefaultValueInt64(
      std::string_view typeName, std::string_view fieldName) const;
  float InputObjectTypeDefinitionInputValueDefinitionDefaultValueFloat32(
      std::string_view typeName, std::string_view fieldName) const;
  int64_t ImportInputObjectTypeDefinition(std::string_view name, std::string_view description,
                                          RefList argsRefs);
  int64_t ImportInputObjectTypeDefinitionWithDirectives(std::string_view name,
                                                        std::string_view description,
                                                        RefList argsRefs, RefList directiveRefs);
  void ExtendInputObjectTypeDefinitionByInputObjectTypeExtension(
      int64_t inputObjectTypeDefinitionRef, int64_t inputObjectTypeExtensionRef);
  void ImportAndExtendInputObjectTypeDefinitionByInputObjectTypeExtension(
      int64_t inputObjectTypeExtensionRef);
  int64_t InputValueDefinitionType(int64_t ref) const;
  bool InputValueDefinitionHasDefaultValue(int64_t ref) const;
  ast::Value InputValueDefinitionDefaultValue(int64_t ref) const;
  bool InputValueDefinitionArgumentIsOptional(int64_t ref) const;
  bool InputValueDefinitionHasDirective(int64_t ref, ByteSlice directiveName) const;
  // Makes the record used for an argument of a directive definition. The type and the value inside
  // defaultValue must exist first: for reason: String = "old", run AddNamedType and
  // ImportStringValue, then this method, and pass the returned ref on in argsRefs.
  int64_t ImportInputValueDefinition(std::string_view name, std::string_view description,
                                     int64_t typeRef, ast::DefaultValue defaultValue);

  // Union types and descriptions.
  ByteSlice UnionTypeDefinitionNameBytes(int64_t ref) const;
  std::string_view UnionTypeDefinitionNameString(int64_t ref) const {
    return UnionTypeDefinitionNameBytes(ref);
  }
  ByteSlice UnionTypeDefinitionDescriptionBytes(int64_t ref) const;
  std::string_view UnionTypeDefinitionDescriptionString(int64_t ref) const {
    return UnionTypeDefinitionDescriptionBytes(ref);
  }
  bool UnionTypeDefinitionHasDirectives(int64_t ref) const;
  ByteSlice UnionTypeExtensionNameBytes(int64_t ref) const;
  std::string_view UnionTypeExtensionNameString(int64_t ref) const {
    return UnionTypeExtensionNameBytes(ref);
  }
  ByteSlice UnionTypeExtensionDescriptionBytes(int64_t ref) const;
  std::string_view UnionTypeExtensionDescriptionString(int64_t ref) const {
    return UnionTypeExtensionDescriptionBytes(ref);
  }
  bool UnionTypeExtensionHasUnionMemberTypes(int64_t ref) const;
  bool UnionTypeExtensionHasDirectives(int64_t ref) const;
  int64_t AddUnionTypeDefinition(UnionTypeDefinition record);
  bool UnionTypeDefinitionHasField(int64_t ref, ByteSlice fieldName) const;
  bool UnionMemberTypeIsFirst(int64_t ref, Node ancestor) const;
  bool UnionMemberTypeIsLast(int64_t ref, Node ancestor) const;
  int64_t ImportUnionTypeDefinition(std::string_view name, std::string_view description,
                                    RefList typeRefs);
  int64_t ImportUnionTypeDefinitionWithDirectives(std::string_view name,
                                                  std::string_view description, RefList typeRefs,
                                                  RefList directiveRefs);
  void ExtendUnionTypeDefinitionByUnionTypeExtension(int64_t unionTypeDefinitionRef,
                                                     int64_t unionTypeExtensionRef);
  void ImportAndExtendUnionTypeDefinitionByUnionTypeExtension(int64_t unionTypeExtensionRef);
  ast::Description ImportDescription(std::string_view desc);
  base::Error PrintDescription(const ast::Description& description, ByteSlice indent, int64_t depth,
                               Writer& writer) const;

  // Values.
  ast::Value Value(int64_t ref) const { return Values.at(ref); }
  // The check in at() catches negative refs too: -1 turns into a huge unsigned index and throws
  // std::out_of_range. The result is a copy, so editing it does not change the document. The same
  // holds for the other readers here that are built on at().
  ast::BooleanValue BooleanValue(int64_t ref) const { return BooleanValues.at(ref); }
  ast::StringValue StringValue(int64_t ref) const { return StringValues.at(ref); }
  ByteSlice StringValueContentBytes(int64_t ref) const;
  std::string_view StringValueContentString(int64_t ref) const {
    return StringValueContentBytes(ref);
  }
  bool StringValueIsBlockString(int64_t ref) const;
  ast::IntValue IntValue(int64_t ref) const { return IntValues.at(ref); }
  ByteSlice IntValueRaw(int64_t ref) const;
  bool IntValueIsNegative(int64_t ref) const;
  int64_t IntValueAsInt(int64_t ref) const;
  int32_t IntValueAsInt32(int64_t ref) const;
  bool IntValueValidInt32(int64_t ref) const;
  ByteSlice FloatValueRaw(int64_t ref) const;
  bool FloatValueIsNegative(int64_t ref) const;
  float FloatValueAsFloat32(int64_t ref) const;
  ByteSliceReference EnumValueName(int64_t ref) const;
  ByteSlice EnumValueNameBytes(int64_t ref) const;
  std::string_view EnumValueNameString(int64_t ref) const { return EnumValueNameBytes(ref); }
  ByteSlice VariableValueNameBytes(int64_t ref) const;
  std::string_view VariableValueNameString(int64_t ref) const {
    return VariableValueNameBytes(ref);
  }
  ast::ObjectField ObjectField(int64_t ref) const { return ObjectFields.at(ref); }
  ByteSlice ObjectFieldNameBytes(int64_t ref) const;
  std::string_view ObjectFieldNameString(int64_t ref) const { return ObjectFieldNameBytes(ref); }
  ast::Value ObjectFieldValue(int64_t ref) const;
  // Both values are kinds and refs that are read in this document. A value taken from another
  // document would point at unrelated entries, so import or copy it over before comparing.
  bool ValuesAreEqual(const ast::Value& left, const ast::Value& right) const;
  ByteSlice ValueContentBytes(const ast::Value& value) const;
  std::string_view ValueContentString(const ast::Value& value) const {
    return ValueContentBytes(value);
  }
  bool ValueContainsVariable(const ast::Value& value) const;
  base::Error PrintValue(const ast::Value& value, Writer& writer) const;
  // buf is taken by value, so the string of the caller is untouched unless it is moved in. Use the
  // text in first once the error in second has been found clear.
  std::pair<std::string, base::Error> PrintValueBytes(const ast::Value& value,
                                                      std::string buf = {}) const;
  std::pair<std::string, base::Error> ValueToJSON(const ast::Value& value) const;
  bool BooleanValuesAreEqual(int64_t left, int64_t right) const;
  bool StringValuesAreEquals(int64_t left, int64_t right) const;
  bool IntValuesAreEquals(int64_t left, int64_t right) const;
  bool FloatValuesAreEqual(int64_t left, int64_t right) const;
  bool EnumValuesAreEqual(int64_t left, int64_t right) const;
  bool VariableValuesAreEqual(int64_t left, int64_t right) const;
  bool ListValuesAreEqual(int64_t left, int64_t right) const;
  bool ObjectValuesAreEqual(int64_t left, int64_t right) const;
  bool ObjectFieldsAreEqual(int64_t left, int64_t right) const;
  // Needed where a value has to be named by one number, as in the valueRefs of ImportListValue.
  // ImportArgument and default values take the ast::Value itself and do not need an entry here.
  int64_t AddValue(ast::Value value);
  int64_t AddStringValue(ast::StringValue value);
  // The result is a ref into StringValues and not into Values. Wrap it as Value{ValueKindString,
  // ref, {}} to use it as an argument or a default value.
  int64_t ImportStringValue(ByteSlice raw, bool isBlockString);
  int64_t AddIntValue(ast::IntValue value);
  int64_t ImportIntValue(ByteSlice raw, bool isNegative);
  int64_t AddFloatValue(ast::FloatValue value);
  int64_t ImportFloatValue(ByteSlice raw, bool isNegative);
  int64_t AddEnumValue(ast::EnumValue value);
  int64_t ImportEnumValue(ByteSlice name);
  int64_t AddVariableValue(ast::VariableValue value);
  int64_t ImportVariableValue(ByteSlice name);
  int64_t AddListValue(ListValue value);
  int64_t ImportListValue(RefList valueRefs);
  int64_t AddObjectValue(ObjectValue value);
  // The fields have to exist before the object that holds them. ImportObjectField returns the refs
  // to be collected in fieldRefs, so nested objects are built from the innermost outwards.
  int64_t ImportObjectValue(RefList fieldRefs);
  int64_t AddObjectField(ast::ObjectField field);
  int64_t ImportObjectField(ByteSlice name, ast::Value value);
  // Here ref counts in Values, while the copy methods below count in the list of their own kind.
  // CopyStringValue(2) copies the third string, but CopyValue(2) copies the third entry of Values,
  // whatever its kind is.
  int64_t CopyValue(int64_t ref);
  int64_t CopyStringValue(int64_t ref);
  int64_t CopyIntValue(int64_t ref);
  int64_t CopyFloatValue(int64_t ref);
  int64_t CopyEnumValue(int64_t ref);
  int64_t CopyVariableValue(int64_t ref);
  int64_t CopyListValue(int64_t ref);
  int64_t CopyObjectValue(int64_t ref);
  int64_t CopyObjectField(int64_t ref);
  std::pair<int64_t, int64_t> AddVariableValueArgument(ByteSlice argName, ByteSlice variableName);

  // Type references.
  int64_t AddType(ast::Type t);
  // The innermost step of a type. For [String] in a document without types, this call adds entry
  // 0, AddListType(0) adds entry 1, and ref 1 then stands for the whole type.
  int64_t AddNamedType(ByteSlice name);
  // For callers whose name is already in the input: it takes the range, where AddNamedType takes
  // the bytes.
  int64_t AddNamedTypeWithPosition(ByteSliceReference name, Position position);
  int64_t AddListType(int64_t ofType);
  int64_t AddListTypeWithPosition(int64_t ofType, Position open, Position close);
  int64_t AddNonNullType(int64_t ofType);
  int64_t AddNonNullTypeWithBangPosition(int64_t ofType, Position bang);
  int64_t AddNonNullNamedType(ByteSlice name);
  ByteSlice TypeNameBytes(int64_t ref) const;
  std::string_view TypeNameString(int64_t ref) const { return TypeNameBytes(ref); }
  ByteSlice ResolveTypeNameBytes(int64_t ref) const;
  std::string_view ResolveTypeNameString(int64_t ref) const { return ResolveTypeNameBytes(ref); }
  int64_t ResolveUnderlyingType(int64_t ref) const;
  int64_t ResolveListOrNameType(int64_t ref) const;
  bool TypeIsNonNull(int64_t ref) const;
  bool TypeIsList(int64_t ref) const;
  // ref belongs to this document, while definition may be a different one, such as the schema for
  // an operation. Refs do not carry over between documents, so the name of the type has to link
  // the two.
  bool TypeIsScalar(int64_t ref, const Document& definition) const;
  bool TypeIsEnum(int64_t ref, const Document& definition) const;
  // Both refs count in this document. Types from two documents have to be brought into one before
  // they can be compared here.
  bool TypesAreEqualDeep(int64_t left, int64_t right) const;
  bool TypesAreCompatibleDeep(int64_t left, int64_t right) const;
  base::Error PrintType(int64_t ref, Writer& writer) const;
  std::pair<std::string, base::Error> PrintTypeBytes(int64_t ref, std::string buf = {}) const;

  // Scalar and enum types.
  ByteSlice ScalarTypeDefinitionNameBytes(int64_t ref) const;
  std::string_view ScalarTypeDefinitionNameString(int64_t ref) const {
    return ScalarTypeDefinitionNameBytes(ref);
  }
  ByteSlice ScalarTypeDefinitionDescriptionBytes(int64_t ref) const;
  std::string_view ScalarTypeDefinitionDescriptionString(int64_t ref) const {
    return ScalarTypeDefinitionDescriptionBytes(ref);
  }
  bool ScalarTypeDefinitionHasDirectives(int64_t ref) const;
  ByteSlice ScalarTypeExtensionNameBytes(int64_t ref) const;
  std::string_view ScalarTypeExtensionNameString(int64_t ref) const {
    return ScalarTypeExtensionNameBytes(ref);
  }
  ByteSlice ScalarTypeExtensionDescriptionBytes(int64_t ref) const;
  std::string_view ScalarTypeExtensionDescriptionString(int64_t ref) const {
    return ScalarTypeExtensionDescriptionBytes(ref);
  }
  bool ScalarTypeExtensionHasDirectives(int64_t ref) const;
  ByteSlice EnumTypeDefinitionNameBytes(int64_t ref) const;
  std::string_view EnumTypeDefinitionNameString(int64_t ref) const {
    return EnumTypeDefinitionNameBytes(ref);
  }
  ByteSlice EnumTypeDefinitionDescriptionBytes(int64_t ref) const;
  std::string_view EnumTypeDefinitionDescriptionString(int64_t ref) const {
    return EnumTypeDefinitionDescriptionBytes(ref);
  }
  bool EnumTypeDefinitionHasDirectives(int64_t ref) const;
  bool EnumTypeDefinitionHasEnumValueDefinition(int64_t ref) const;
  ByteSlice EnumTypeExtensionNameBytes(int64_t ref) const;
  std::string_view EnumTypeExtensionNameString(int64_t ref) const {
    return EnumTypeExtensionNameBytes(ref);
  }
  ByteSlice EnumTypeExtensionDescriptionBytes(int64_t ref) const;
  std::string_view EnumTypeExtensionDescriptionString(int64_t ref) const {
    return EnumTypeExtensionDescriptionBytes(ref);
  }
  bool EnumTypeExtensionHasDirectives(int64_t ref) const;
  bool EnumTypeExtensionHasEnumValueDefinition(int64_t ref) const;
  ByteSlice EnumValueDefinitionNameBytes(int64_t ref) const;
  std::string_view EnumValueDefinitionNameString(int64_t ref) const {
    return EnumValueDefinitionNameBytes(ref);
  }
  ByteSlice EnumValueDefinitionDescriptionBytes(int64_t ref) const;
  std::string_view EnumValueDefinitionDescriptionString(int64_t ref) const {
    return EnumValueDefinitionDescriptionBytes(ref);
  }
  bool EnumValueDefinitionHasDirectives(int64_t ref) const;
  std::span<const int64_t> EnumValueDefinitionDirectives(int64_t ref) const;
  bool EnumTypeDefinitionContainsEnumValue(int64_t enumTypeDef, ByteSlice valueName) const;
  std::pair<int64_t, bool> EnumValueDefinitionDirectiveByName(int64_t definitionRef,
                                                              ByteSlice directiveName) const;
  bool EnumValueDefinitionIsFirst(int64_t ref, Node ancestor) const;
  bool EnumValueDefinitionIsLast(int64_t ref, Node ancestor) const;
  int64_t AddScalarTypeDefinition(ScalarTypeDefinition definition);
  int64_t ImportScalarTypeDefinition(std::string_view name, std::string_view description);
  // The directives go in together with the type, so create them with ImportDirective first and
  // pass their refs here.
  int64_t ImportScalarTypeDefinitionWithDirectives(std::string_view name,
                                                   std::string_view description,
                                                   RefList directiveRefs);
  void ExtendScalarTypeDefinitionByScalarTypeExtension(int64_t scalarTypeDefinitionRef,
                                                       int64_t scalarTypeExtensionRef);
  void ImportAndExtendScalarTypeDefinitionByScalarTypeExtension(int64_t scalarTypeExtensionRef);
  int64_t AddEnumTypeDefinition(EnumTypeDefinition definition);
  int64_t ImportEnumTypeDefinition(std::string_view name, std::string_view description,
                                   RefList valueRefs);
  int64_t ImportEnumTypeDefinitionWithDirectives(std::string_view name,
                                                 std::string_view description, RefList valueRefs,
                                                 RefList directiveRefs);
  // As with the other Extend methods, the definition comes first and the extension second, and the
  // refs count in EnumTypeDefinitions and EnumTypeExtensions.
  void ExtendEnumTypeDefinitionByEnumTypeExtension(int64_t enumTypeDefinitionRef,
                                                   int64_t enumTypeExtensionRef);
  void ImportAndExtendEnumTypeDefinitionByEnumTypeExtension(int64_t enumTypeExtensionRef);
  int64_t AddEnumValueDefinition(EnumValueDefinition definition);
  // Call this before the enum type is imported, because the refs it returns are what
  // ImportEnumTypeDefinition takes as valueRefs.
  int64_t ImportEnumValueDefinition(std::string_view value, std::string_view description,
                                    RefList directiveRefs);

  // A view of the bytes of range in the input.
  ByteSlice Bytes(ByteSliceReference range) const { return Input.ByteSlice(range); }

 private:
  // The part of a reset that the destructor needs as well. It empties the record lists and leaves
  // Refs, the index and the input to Reset.
  void ClearLists();
  ByteSliceReference CopyRange(ByteSliceReference range);
  ByteSlice DescriptionBytes(const ast::Description& d) const;
  // The returned ref has to be stored together with the same kind, since a ref without its kind
  // does not say which list it counts in.
  int64_t CopyValueRef(ValueKind kind, int64_t ref);
};

// A document from the process-wide pool: one handed back earlier (already
// reset) or a new one.
std::unique_ptr<Document> NewDocument();
// Resets the document and hands it back to the pool (Go's Recycle); it may
// be given to another taker at once.
void Recycle(std::unique_ptr<Document> document);

}  // namespace norq::ast
