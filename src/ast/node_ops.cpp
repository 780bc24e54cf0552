// Operations on a node of any kind: they dispatch on the node's kind and
// answer an unserved kind with an empty result, false, an error or a line
// in the standard log, never a guess.
#include <algorithm>

#include "ast/document.h"
#include "ast/literals.h"
#include "base/stdlog.h"

namespace norq::ast {
namespace {

// Backs the empty spans returned for kinds that have no such list. It has static storage, so a
// span made from it does not dangle after the call.
const RefList kNoRefs;

// The emptiness test has to come first, because front() on an empty span is undefined behaviour.
bool IsFirst(std::span<const int64_t> list, int64_t ref) {
  return !list.empty() && list.front() == ref;
}

// In a list of one entry the same ref is both first and last.
bool IsLast(std::span<const int64_t> list, int64_t ref) {
  return !list.empty() && list.back() == ref;
}

// Removes the first entry equal to ref; answers whether there was one.
bool RemoveFirst(RefList& list, int64_t ref) {
  // Only one occurrence goes and the rest keep their order: removing 4 from [4, 7, 4] leaves [7,
  // 4].
  auto it = std::find(list.begin(), list.end(), ref);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

// Works on any record that has a Directives list and a HasDirectives flag. Only the reference is
// dropped from the list; the directive's own record stays in the document, so the refs of other
// directives do not shift.
template <class R>
void RemoveDirective(R& record, int64_t directiveRef) {
  // The flag is recomputed only after a removal: taking 3 out of [3] sets it to false, taking 3
  // out of [3, 8] keeps it true. A ref that is not in the list leaves both list and flag as they
  // were.
  if (RemoveFirst(record.Directives.Refs, directiveRef)) {
    record.HasDirectives = !record.Directives.Refs.empty();
  }
}

}  // namespace

// The ref means something only in the document whose tables it indexes, so the caller has to pass
// that same document.
std::string_view Node::NameBytes(const Document& document) const {
  return document.NodeNameBytes(*this);
}

// The kind selects the table and the ref is the position in it, so a node with a mismatched kind
// would read another record's name. Kinds without a case give an empty name. Field definitions and
// input value definitions are among them; their names come from FieldDefinitionNameBytes and
// InputValueDefinitionNameBytes.
ByteSlice Document::NodeNameBytes(Node node) const {
  switch (node.Kind) {
    case NodeKindObjectTypeDefinition:
      return Bytes(ObjectTypeDefinitions.at(node.Ref).Name);
    case NodeKindObjectTypeExtension:
      return Bytes(ObjectTypeExtensions.at(node.Ref).Name);
    case NodeKindInterfaceTypeDefinition:
      return Bytes(InterfaceTypeDefinitions.at(node.Ref).Name);
    case NodeKindInterfaceTypeExtension:
      return Bytes(InterfaceTypeExtensions.at(node.Ref).Name);
    case NodeKindUnionTypeDefinition:
      return Bytes(UnionTypeDefinitions.at(node.Ref).Name);
    case NodeKindUnionTypeExtension:
      return Bytes(UnionTypeExtensions.at(node.Ref).Name);
    case NodeKindEnumTypeDefinition:
      return Bytes(EnumTypeDefinitions.at(node.Ref).Name);
    case NodeKindEnumTypeExtension:
      return Bytes(EnumTypeExtensions.at(node.Ref).Name);
    case NodeKindInputObjectTypeDefinition:
      return Bytes(InputObjectTypeDefinitions.at(node.Ref).Name);
    case NodeKindScalarTypeDefinition:
      return Bytes(ScalarTypeDefinitions.at(node.Ref).Name);
    case NodeKindDirectiveDefinition:
      return Bytes(DirectiveDefinitions.at(node.Ref).Name);
    case NodeKindField:
      return Bytes(Fields.at(node.Ref).Name);
    case NodeKindDirective:
      return Bytes(Directives.at(node.Ref).Name);
    default:
      return {};
  }
}

// Gives the directive-location text where the kind has a case here, and the constant's own name
// for the remaining kinds. An object type definition gives "OBJECT", while its extension gives
// "NodeKindObjectTypeExtension".
ByteSlice Document::NodeKindNameBytes(Node node) const {
  switch (node.Kind) {
    case NodeKindSchemaDefinition:
      return literal::LocationSchema;
    case NodeKindObjectTypeDefinition:
      return literal::LocationObject;
    case NodeKindInterfaceTypeDefinition:
      return literal::LocationInterface;
    case NodeKindUnionTypeDefinition:
      return literal::LocationUnion;
    case NodeKindEnumTypeDefinition:
      return literal::LocationEnum;
    case NodeKindEnumValueDefinition:
      return literal::LocationEnumValue;
    case NodeKindInputObjectTypeDefinition:
      return literal::LocationInputObject;
    case NodeKindInputValueDefinition:
      return literal::LocationInputFieldDefinition;
    case NodeKindScalarTypeDefinition:
      return literal::LocationScalar;
    case NodeKindField:
      return literal::LocationField;
    case NodeKindFieldDefinition:
      return literal::LocationFieldDefinition;
    case NodeKindFragmentSpread:
      return literal::LocationFragmentSpread;
    case NodeKindInlineFragment:
      return literal::LocationInlineFragment;
    case NodeKindFragmentDefinition:
      return literal::LocationFragmentDefinition;
    case NodeKindVariableDefinition:
      return literal::LocationVariableDefinition;
    case NodeKindOperationDefinition:
      // The kind alone does not settle the text for an operation, so its record is read. An
      // operation type other than the three leaves both switches and ends up with
      // "NodeKindOperationDefinition" from the table below.
      switch (OperationDefinitions.at(node.Ref).OperationType) {
        case OperationTypeQuery:
          return literal::LocationQuery;
        case OperationTypeMutation:
          return literal::LocationMutation;
        case OperationTypeSubscription:
          return literal::LocationSubscription;
        default:
          break;
      }
      break;
    default:
      break;
  }
  // Kind texts live in a table of constants, so the view stays valid.
  static const auto* names = [] {
    // Built once, on the first call that gets this far, and never deleted, so returned views stay
    // valid even while the program shuts down. The vector is complete before a view of it is
    // handed out, so its growth cannot invalidate one.
    auto* v = new std::vector<std::string>();
    // Names are pushed in numeric order without gaps, which is what makes kind minus
    // NodeKindUnknown the right index: 26 - 22 reads entry 4, "NodeKindObjectTypeExtension".
    for (int64_t k = NodeKindUnknown; k <= NodeKindVariableDefinition; k++) {
      v->push_back(String(static_cast<NodeKind>(k)));
    }
    return v;
  }();
  // Numbers outside the enumeration must not index the vector. They give an empty text here, where
  // String would give one such as "NodeKind(51)".
  if (node.Kind >= NodeKindUnknown && node.Kind <= NodeKindVariableDefinition) {
    return (*names)[node.Kind - NodeKindUnknown];
  }
  return {};
}

ByteSlice Document::NodeResolverTypeNameBytes(Node node, const Path& path) const {
  // A path of exactly one field name wins over the node, whatever the node's kind. An empty path,
  // a longer one, or a single array index falls through to the node's own name.
  if (path.size() == 1 && path[0].Kind == PathKind::FieldName) return path[0].FieldName;
  switch (node.Kind) {
    case NodeKindObjectTypeDefinition:
    case NodeKindInterfaceTypeDefinition:
    case NodeKindUnionTypeDefinition:
      return NodeNameBytes(node);
    default:
      return {};
  }
}

// ref is a position in RootNodes, whereas newNodeRef is a position in the table that belongs to
// newNodeKind.
void Document::UpdateRootNode(int64_t ref, int64_t newNodeRef, NodeKind newNodeKind) {
  RootNodes.at(ref) = Node{newNodeKind, newNodeRef};
}

// Walks from the back and skips entries of kind NodeKindUnknown, so with roots [A, B, unknown] the
// answer for B is true. The first known entry met decides. With no roots, or only unknown ones,
// the answer is false.
bool Document::NodeIsLastRootNode(Node node) const {
  for (auto it = RootNodes.rbegin(); it != RootNodes.rend(); ++it) {
    if (it->Kind == NodeKindUnknown) continue;
    return *it == node;
  }
  return false;
}

// Keeps RootNodes and the name index in step, so that lookups by name, such as the one in
// UnionNodeIntersectsInterfaceNode, can find the node. The name is read at this moment, so the
// node's record must already be in its table with its name set.
void Document::AddRootNode(Node node) {
  RootNodes.push_back(node);
  Index.AddNodeStr(NodeNameBytes(node), node);
}

// The span looks straight into the record's list and copies nothing. Removing a directive from the
// node changes that list, so do not go on using a span taken earlier; copy the refs first when
// removing in a loop.
std::span<const int64_t> Document::NodeDirectives(Node node) const {
  switch (node.Kind) {
    case NodeKindSchemaDefinition:
      return SchemaDefinitions.at(node.Ref).Directives.Refs;
    case NodeKindSchemaExtension:
      return SchemaExtensions.at(node.Ref).Directives.Refs;
    case NodeKindObjectTypeDefinition:
      return ObjectTypeDefinitions.at(node.Ref).Directives.Refs;
    case NodeKindObjectTypeExtension:
      return ObjectTypeExtensions.at(node.Ref).Directives.Refs;
    case NodeKindInterfaceTypeDefinition:
      return InterfaceTypeDefinitions.at(node.Ref).Directives.Refs;
    case NodeKindInterfaceTypeExtension:
      return InterfaceTypeExtensions.at(node.Ref).Directives.Refs;
    case NodeKindUnionTypeDefinition:
      return UnionTypeDefinitions.at(node.Ref).Directives.Refs;
    case NodeKindUnionTypeExtension:
      return UnionTypeExtensions.at(node.Ref).Directives.Refs;
    case NodeKindEnumTypeDefinition:
      return EnumTypeDefinitions.at(node.Ref).Directives.Refs;
    case NodeKindEnumValueDefinition:
      return EnumValueDefinitions.at(node.Ref).Directives.Refs;
    case NodeKindEnumTypeExtension:
      return EnumTypeExtensions.at(node.Ref).Directives.Refs;
    case NodeKindInputObjectTypeDefinition:
      return InputObjectTypeDefinitions.at(node.Ref).Directives.Refs;
    case NodeKindInputValueDefinition:
      return InputValueDefinitions.at(node.Ref).Directives.Refs;
    case NodeKindInputObjectTypeExtension:
      return InputObjectTypeExtensions.at(node.Ref).Directives.Refs;
    case NodeKindScalarTypeDefinition:
      return ScalarTypeDefinitions.at(node.Ref).Directives.Refs;
    case NodeKindScalarTypeExtension:
      return ScalarTypeExtensions.at(node.Ref).Directives.Refs;
    case NodeKindOperationDefinition:
      return OperationDefinitions.at(node.Ref).Directives.Refs;
    case NodeKindField:
      return Fields.at(node.Ref).Directives.Refs;
    case NodeKindFieldDefinition:
      return FieldDefinitions.at(node.Ref).Directives.Refs;
    case NodeKindFragmentSpread:
      return FragmentSpreads.at(node.Ref).Directives.Refs;
    case NodeKindInlineFragment:
      return InlineFragments.at(node.Ref).Directives.Refs;
    case NodeKindFragmentDefinition:
      return FragmentDefinitions.at(node.Ref).Directives.Refs;
    case NodeKindVariableDefinition:
      return VariableDefinitions.at(node.Ref).Directives.Refs;
    default:
      return kNoRefs;
  }
}

// Compares names byte for byte, so case matters. A node whose kind carries no directive list gives
// false, because NodeDirectives returns an empty span for it.
bool Document::NodeHasDirectiveByNameString(Node node, std::string_view directiveName) const {
  for (int64_t ref : NodeDirectives(node)) {
    if (DirectiveNameBytes(ref) == directiveName) return true;
  }
  return false;
}

// Serves fewer kinds than NodeDirectives reads, so a directive that can be listed for a node
// cannot always be removed through here. For a kind without a case the document stays unchanged
// and a line goes to the log; the caller gets no other sign.
void Document::RemoveDirectiveFromNode(Node node, int64_t directiveRef) {
  switch (node.Kind) {
    case NodeKindObjectTypeDefinition:
      RemoveDirective(ObjectTypeDefinitions.at(node.Ref), directiveRef);
      return;
    case NodeKindInterfaceTypeDefinition:
      RemoveDirective(InterfaceTypeDefinitions.at(node.Ref), directiveRef);
      return;
    case NodeKindField:
      RemoveDirective(Fields.at(node.Ref), directiveRef);
      return;
    case NodeKindFieldDefinition:
      RemoveDirective(FieldDefinitions.at(node.Ref), directiveRef);
      return;
    case NodeKindFragmentSpread:
      RemoveDirective(FragmentSpreads.at(node.Ref), directiveRef);
      return;
    case NodeKindInlineFragment:
      RemoveDirective(InlineFragments.at(node.Ref), directiveRef);
      return;
    default:
      base::StdLog().Print("RemoveDirectiveFromNode not implemented for node kind: " +
                           String(node.Kind));
  }
}

// Each ref removes at most one entry, so {4, 4} turns [4, 7, 4] into [7]. The argument must not be
// the node's own list, which shrinks while the loop runs. A kind that RemoveDirectiveFromNode does
// not serve is logged once for each ref.
void Document::RemoveDirectivesFromNode(Node node, const std::vector<int64_t>& directiveRefs) {
  for (int64_t ref : directiveRefs) RemoveDirectiveFromNode(node, ref);
}

// Definitions and extensions share a location where both have a case, since GraphQL has no
// separate location for extensions. The error is empty on success.
std::pair<DirectiveLocation, base::Error> Document::NodeDirectiveLocation(Node node) const {
  switch (node.Kind) {
    case NodeKindSchemaDefinition:
    case NodeKindSchemaExtension:
      return {TypeSystemDirectiveLocationSchema, {}};
    case NodeKindObjectTypeDefinition:
    case NodeKindObjectTypeExtension:
      return {TypeSystemDirectiveLocationObject, {}};
    case NodeKindInterfaceTypeDefinition:
    case NodeKindInterfaceTypeExtension:
      return {TypeSystemDirectiveLocationInterface, {}};
    case NodeKindUnionTypeDefinition:
    case NodeKindUnionTypeExtension:
      return {TypeSystemDirectiveLocationUnion, {}};
    case NodeKindEnumTypeDefinition:
    case NodeKindEnumTypeExtension:
      return {TypeSystemDirectiveLocationEnum, {}};
    case NodeKindInputObjectTypeDefinition:
    case NodeKindInputObjectTypeExtension:
      return {TypeSystemDirectiveLocationInputObject, {}};
    case NodeKindScalarTypeDefinition:
      return {TypeSystemDirectiveLocationScalar, {}};
    // GraphQL allows directives on field definitions, enum values and
    // argument and input-field definitions; refusing them would make valid
    // schemas unprintable and unvalidatable.
    case NodeKindFieldDefinition:
      return {TypeSystemDirectiveLocationFieldDefinition, {}};
    case NodeKindEnumValueDefinition:
      return {TypeSystemDirectiveLocationEnumValue, {}};
    case NodeKindInputValueDefinition: {
      // The result is dropped on purpose: the call only checks the ref. Without it, a ref outside
      // the table would be found in no input object and be reported as an argument.
      InputValueDefinitions.at(node.Ref);
      // Arguments and input fields share one kind of record, so the location depends on who refers
      // to it. The lambda tells whether some type in the given table lists this ref among its
      // input fields; it scans linearly, so the cost grows with the number of input fields in the
      // document.
      auto holds = [&](const auto& list) {
        return std::any_of(list.begin(), list.end(), [&](const auto& t) {
          const RefList& refs = t.InputFieldsDefinition.Refs;
          return std::find(refs.begin(), refs.end(), node.Ref) != refs.end();
        });
      };
      // With an input object listing [4, 5], ref 5 is an input field. A ref that no input object
      // or extension lists counts as an argument, without a search for the field or directive that
      // owns it.
      if (holds(InputObjectTypeDefinitions) || holds(InputObjectTypeExtensions)) {
        return {TypeSystemDirectiveLocationInputFieldDefinition, {}};
      }
      return {TypeSystemDirectiveLocationArgumentDefinition, {}};
    }
    case NodeKindOperationDefinition:
      switch (OperationDefinitions.at(node.Ref).OperationType) {
        case OperationTypeQuery:
          return {ExecutableDirectiveLocationQuery, {}};
        case OperationTypeMutation:
          return {ExecutableDirectiveLocationMutation, {}};
        case OperationTypeSubscription:
          return {ExecutableDirectiveLocationSubscription, {}};
        default:
          // An unknown operation type comes back with an empty error, unlike the kinds in the
          // default case, so the location has to be looked at as well.
          return {DirectiveLocationUnknown, {}};
      }
    case NodeKindField:
      return {ExecutableDirectiveLocationField, {}};
    case NodeKindFragmentSpread:
      return {ExecutableDirectiveLocationFragmentSpread, {}};
    case NodeKindInlineFragment:
      return {ExecutableDirectiveLocationInlineFragment, {}};
    case NodeKindFragmentDefinition:
      return {ExecutableDirectiveLocationFragmentDefinition, {}};
    case NodeKindVariableDefinition:
      return {ExecutableDirectiveLocationVariableDefinition, {}};
    default:
      // For a selection set the message reads "node kind: NodeKindSelectionSet is not allowed to
      // have directives".
      return {DirectiveLocationUnknown,
              base::New("node kind: " + String(node.Kind) + " is not allowed to have directives")};
  }
}

// Union records have a field list of their own, so lookups by field name work on them too. Input
// objects give an empty span here, because their members are input value definitions; see
// NodeInputFieldDefinitions.
std::span<const int64_t> Document::NodeFieldDefinitions(Node node) const {
  switch (node.Kind) {
    case NodeKindObjectTypeDefinition:
      return ObjectTypeDefinitions.at(node.Ref).FieldsDefinition.Refs;
    case NodeKindObjectTypeExtension:
      return ObjectTypeExtensions.at(node.Ref).FieldsDefinition.Refs;
    case NodeKindInterfaceTypeDefinition:
      return InterfaceTypeDefinitions.at(node.Ref).FieldsDefinition.Refs;
    case NodeKindInterfaceTypeExtension:
      return InterfaceTypeExtensions.at(node.Ref).FieldsDefinition.Refs;
    case NodeKindUnionTypeDefinition:
      return UnionTypeDefinitions.at(node.Ref).FieldsDefinition.Refs;
    default:
      return kNoRefs;
  }
}

// Returns the first match in list order. On a miss the ref is -1, which is no valid position, so
// test the flag before using it.
std::pair<int64_t, bool> Document::NodeFieldDefinitionByName(Node node, ByteSlice fieldName) const {
  for (int64_t ref : NodeFieldDefinitions(node)) {
    if (FieldDefinitionNameBytes(ref) == fieldName) return {ref, true};
  }
  return {-1, false};
}

std::span<const int64_t> Document::NodeFieldDefinitionArgumentsDefinitions(
    Node node, ByteSlice fieldName) const {
  // A missing field and a field without arguments both give an empty span; call
  // NodeFieldDefinitionByName to tell them apart.
  auto [ref, ok] = NodeFieldDefinitionByName(node, fieldName);
  if (!ok) return kNoRefs;
  return FieldDefinitions.at(ref).ArgumentsDefinition.Refs;
}

// An unknown field, an unknown argument and a kind without fields all end in -1, since each leaves
// the loop without a match.
int64_t Document::NodeFieldDefinitionArgumentDefinitionByName(Node node, ByteSlice fieldName,
                                                              ByteSlice argumentName) const {
  for (int64_t ref : NodeFieldDefinitionArgumentsDefinitions(node, fieldName)) {
    if (InputValueDefinitionNameBytes(ref) == argumentName) return ref;
  }
  return -1;
}

// Covers the definition only; NodeInputValueDefinitions also reads the fields of an input object
// extension.
std::span<const int64_t> Document::NodeInputFieldDefinitions(Node node) const {
  if (node.Kind != NodeKindInputObjectTypeDefinition) return kNoRefs;
  return InputObjectTypeDefinitions.at(node.Ref).InputFieldsDefinition.Refs;
}

std::pair<int64_t, bool> Document::NodeInputFieldDefinitionByName(Node node, ByteSlice name) const {
  for (int64_t ref : NodeInputFieldDefinitions(node)) {
    if (InputValueDefinitionNameBytes(ref) == name) return {ref, true};
  }
  // The ref on a miss is 0, which is also the position of a real record, so only the flag tells
  // the two cases apart.
  return {0, false};
}

// Brings together the owners of input values: input objects and their extensions hold them as
// fields, directive and field definitions as arguments. The two position tests below rely on it,
// so an owner kind without a case here makes both of them false.
std::span<const int64_t> Document::NodeInputValueDefinitions(Node node) const {
  switch (node.Kind) {
    case NodeKindInputObjectTypeDefinition:
      return InputObjectTypeDefinitions.at(node.Ref).InputFieldsDefinition.Refs;
    case NodeKindInputObjectTypeExtension:
      return InputObjectTypeExtensions.at(node.Ref).InputFieldsDefinition.Refs;
    case NodeKindDirectiveDefinition:
      return DirectiveDefinitions.at(node.Ref).ArgumentsDefinition.Refs;
    case NodeKindFieldDefinition:
      return FieldDefinitions.at(node.Ref).ArgumentsDefinition.Refs;
    default:
      return kNoRefs;
  }
}

bool Document::InputValueDefinitionIsFirst(int64_t inputValue, Node ancestor) const {
  return IsFirst(NodeInputValueDefinitions(ancestor), inputValue);
}

bool Document::InputValueDefinitionIsLast(int64_t inputValue, Node ancestor) const {
  return IsLast(NodeInputValueDefinitions(ancestor), inputValue);
}

std::span<const int64_t> Document::NodeInterfaceRefs(Node node) const {
  switch (node.Kind) {
    case NodeKindObjectTypeDefinition:
      return ObjectTypeDefinitions.at(node.Ref).ImplementsInterfaces.Refs;
    case NodeKindObjectTypeExtension:
      return ObjectTypeExtensions.at(node.Ref).ImplementsInterfaces.Refs;
    default:
      return kNoRefs;
  }
}

// The refs point at types, not at the member definitions themselves; ResolveTypeNameBytes turns
// one into the member's name.
std::span<const int64_t> Document::NodeUnionMemberRefs(Node node) const {
  switch (node.Kind) {
    case NodeKindUnionTypeDefinition:
      return UnionTypeDefinitions.at(node.Ref).UnionMemberTypes.Refs;
    case NodeKindUnionTypeExtension:
      return UnionTypeExtensions.at(node.Ref).UnionMemberTypes.Refs;
    default:
      return kNoRefs;
  }
}

// Decides by field names alone: the node's declared interfaces, field types and arguments are not
// read. For an interface with id and name, a type with id, name and age gives true and a type with
// only id gives false. An interfaceNode without fields gives true, because nothing is left to
// find.
bool Document::NodeImplementsInterface(Node node, Node interfaceNode) const {
  std::span<const int64_t> nodeFields = NodeFieldDefinitions(node);
  for (int64_t want : NodeFieldDefinitions(interfaceNode)) {
    ByteSlice name = FieldDefinitionNameBytes(want);
    bool found = std::any_of(nodeFields.begin(), nodeFields.end(),
                             [&](int64_t have) { return FieldDefinitionNameBytes(have) == name; });
    if (!found) return false;
  }
  return true;
}

// The ref of union_ is used on the union table without a look at its kind, so the caller must pass
// a union type definition. Members are matched by name, as they are stored as type references
// rather than nodes.
bool Document::NodeIsUnionMember(Node node, Node union_) const {
  ByteSlice name = NodeNameBytes(node);
  for (int64_t member : UnionTypeDefinitions.at(union_.Ref).UnionMemberTypes.Refs) {
    if (ResolveTypeNameBytes(member) == name) return true;
  }
  return false;
}

bool Document::UnionNodeIntersectsInterfaceNode(Node unionNode, Node interfaceNode) const {
  for (int64_t member : UnionTypeDefinitions.at(unionNode.Ref).UnionMemberTypes.Refs) {
    // A member is known only by name, so its definition comes from the index that AddRootNode
    // fills. A name that is not found, or whose first node is not an object type definition, is
    // passed over and the search goes on with the next member.
    auto [node, ok] = Index.FirstNodeByNameBytes(ResolveTypeNameBytes(member));
    if (ok && node.Kind == NodeKindObjectTypeDefinition &&
        NodeImplementsInterface(node, interfaceNode)) {
      return true;
    }
  }
  return false;
}

// Both arguments are type definitions: fragmentNode is the type the fragment applies to, and
// onNode is the type it is placed in. The kind of onNode selects the helper, which then switches
// on the kind of fragmentNode; a pair without a case is not allowed.
bool Document::NodeFragmentIsAllowedOnNode(Node fragmentNode, Node onNode) const {
  switch (onNode.Kind) {
    case NodeKindObjectTypeDefinition:
      return NodeFragmentIsAllowedOnObjectTypeDefinition(fragmentNode, onNode);
    case NodeKindInterfaceTypeDefinition:
      return NodeFragmentIsAllowedOnInterfaceTypeDefinition(fragmentNode, onNode);
    case NodeKindUnionTypeDefinition:
      return NodeFragmentIsAllowedOnUnionTypeDefinition(fragmentNode, onNode);
    default:
      return false;
  }
}

bool Document::NodeFragmentIsAllowedOnObjectTypeDefinition(Node fragmentNode,
                                                           Node objectNode) const {
  switch (fragmentNode.Kind) {
    case NodeKindObjectTypeDefinition:
      return ObjectTypeDefinitionNameBytes(fragmentNode.Ref) ==
             ObjectTypeDefinitionNameBytes(objectNode.Ref);
    case NodeKindInterfaceTypeDefinition:
      // The object goes first here although it is the enclosing type, because
      // NodeImplementsInterface looks for the second argument's fields in the first.
      return NodeImplementsInterface(objectNode, fragmentNode);
    case NodeKindUnionTypeDefinition:
      return NodeIsUnionMember(objectNode, fragmentNode);
    default:
      return false;
  }
}

// An object fits when it has the interface's field names, and a union when at least one of its
// members does. Two interfaces are matched by name only, so a different interface with the same
// fields gives false.
bool Document::NodeFragmentIsAllowedOnInterfaceTypeDefinition(Node fragmentNode,
                                                              Node interfaceNode) const {
  switch (fragmentNode.Kind) {
    case NodeKindObjectTypeDefinition:
      return NodeImplementsInterface(fragmentNode, interfaceNode);
    case NodeKindInterfaceTypeDefinition:
      return InterfaceTypeDefinitionNameBytes(fragmentNode.Ref) ==
             InterfaceTypeDefinitionNameBytes(interfaceNode.Ref);
    case NodeKindUnionTypeDefinition:
      return UnionNodeIntersectsInterfaceNode(fragmentNode, interfaceNode);
    default:
      return false;
  }
}

// Mirrors the two helpers above with the roles exchanged, so a union and an interface get the same
// answer whichever of them encloses the other. Two unions have to be the same by name; shared
// members are not considered.
bool Document::NodeFragmentIsAllowedOnUnionTypeDefinition(Node fragmentNode, Node unionNode) const {
  switch (fragmentNode.Kind) {
    case NodeKindObjectTypeDefinition:
      return NodeIsUnionMember(fragmentNode, unionNode);
    case NodeKindInterfaceTypeDefinition:
      return UnionNodeIntersectsInterfaceNode(unionNode, fragmentNode);
    case NodeKindUnionTypeDefinition:
      return UnionTypeDefinitionNameBytes(fragmentNode.Ref) ==
             UnionTypeDefinitionNameBytes(unionNode.Ref);
    default:
      return false;
  }
}

// Only a selection set can be the parent. With another kind nothing is removed, and the log line
// names the parent's kind.
void Document::RemoveNodeFromNode(Node remove, Node from) {
  if (from.Kind == NodeKindSelectionSet) {
    RemoveNodeFromSelectionSet(from.Ref, remove);
    return;
  }
  base::StdLog().Print("RemoveNodeFromNode not implemented for from: " + String(from.Kind));
}

void Document::RemoveNodeFromSelectionSet(int64_t set, Node node) {
  // Left unset until the switch, where each path either assigns it or returns, so the loop below
  // never reads it uninitialised.
  SelectionKind kind;
  switch (node.Kind) {
    case NodeKindField:
      kind = SelectionKindField;
      break;
    case NodeKindFragmentSpread:
      kind = SelectionKindFragmentSpread;
      break;
    case NodeKindInlineFragment:
      kind = SelectionKindInlineFragment;
      break;
    default:
      base::StdLog().Print("RemoveNodeFromSelectionSet not implemented for node: " +
                           String(node.Kind));
      return;
  }
  // Taken by reference because the erase has to change the stored list, not a copy.
  RefList& refs = SelectionSets.at(set).SelectionRefs;
  for (auto it = refs.begin(); it != refs.end(); ++it) {
    const Selection& s = Selections.at(*it);
    // Kind and ref must both match, because each kind has its own table: field 3 and inline
    // fragment 3 are different nodes with the same ref.
    if (s.Kind == kind && s.Ref == node.Ref) {
      // Erasing can invalidate the iterator, so the method returns at once, and only the first
      // match goes. The selection and the node keep their records; a node that is not in the set
      // changes nothing and logs nothing.
      refs.erase(it);
      return;
    }
  }
}

}  // namespace norq::ast
