// Directives and directive definitions.
#include <algorithm>

#include "ast/append.h"
#include "ast/document.h"
#include "ast/literals.h"

namespace norq::ast {

using internal::AppendRecord;

// Stores the record as given and returns its index in Directives, which is the ref other methods
// take. The directive's Name must already refer to bytes of this document's input, because
// DirectiveNameBytes resolves it there.
int64_t Document::AddDirective(Directive directive) {
  return AppendRecord(Directives, std::move(directive));
}

// Builds a directive from plain text: the name is appended to Input and the record keeps a
// reference to it. The argRefs must belong to arguments already in this document; the new
// directive is attached to no node until AddDirectiveToNode is called.
int64_t Document::ImportDirective(std::string_view name, RefList argRefs) {
  Directive d;
  d.Name = Input.AppendInputString(name);
  // Has to be read before the move on the next line, which may leave argRefs empty.
  d.HasArguments = !argRefs.empty();
  d.Arguments.Refs = std::move(argRefs);
  return AppendRecord(Directives, std::move(d));
}

namespace {

// Appends the ref and sets HasDirectives together, so the flag and the list agree. A ref that is
// already in the list is added a second time. The constant true lets the switch below return the
// call directly.
template <class R>
bool Attach(R& record, int64_t directiveRef) {
  record.Directives.Refs.push_back(directiveRef);
  record.HasDirectives = true;
  return true;
}

}  // namespace

// Appends the directive to the record that node refers to, behind those already there. A kind not
// listed here returns false and changes nothing. Whether the directive may stand at that place is
// not checked; DirectiveIsAllowedOnNodeKind answers that.
bool Document::AddDirectiveToNode(int64_t directiveRef, Node node) {
  switch (node.Kind) {
    case NodeKindInputValueDefinition:
      return Attach(InputValueDefinitions.at(node.Ref), directiveRef);
    case NodeKindOperationDefinition:
      return Attach(OperationDefinitions.at(node.Ref), directiveRef);
    case NodeKindField:
      return Attach(Fields.at(node.Ref), directiveRef);
    case NodeKindFragmentSpread:
      return Attach(FragmentSpreads.at(node.Ref), directiveRef);
    case NodeKindInlineFragment:
      return Attach(InlineFragments.at(node.Ref), directiveRef);
    case NodeKindFragmentDefinition:
      return Attach(FragmentDefinitions.at(node.Ref), directiveRef);
    case NodeKindVariableDefinition:
      return Attach(VariableDefinitions.at(node.Ref), directiveRef);
    default:
      return false;
  }
}

ByteSliceReference Document::DirectiveName(int64_t ref) const { return Directives.at(ref).Name; }
ByteSlice Document::DirectiveNameBytes(int64_t ref) const { return Bytes(Directives.at(ref).Name); }

// Compares refs, not names: of two directives with the same name on one node, just the one at the
// front is first. A node without directives gives false.
bool Document::DirectiveIsFirst(int64_t directive, Node ancestor) const {
  return internal::IsFirstRef(NodeDirectives(ancestor), directive);
}

bool Document::DirectiveIsLast(int64_t directive, Node ancestor) const {
  return internal::IsLastRef(NodeDirectives(ancestor), directive);
}

// The span views the list held in the directive's record, so it must not be used after that list
// changes.
std::span<const int64_t> Document::DirectiveArgumentSet(int64_t ref) const {
  return Directives.at(ref).Arguments.Refs;
}

std::pair<ast::Value, bool> Document::DirectiveArgumentValueByName(int64_t ref,
                                                                   ByteSlice name) const {
  // The first argument with this name wins if it is repeated. The bool tells a missing argument
  // from a found one, as the value alone may not.
  for (int64_t a : DirectiveArgumentSet(ref)) {
    if (ArgumentNameBytes(a) == name) return {ArgumentValue(a), true};
  }
  return {ast::Value{}, false};
}

bool Document::DirectivesAreEqual(int64_t left, int64_t right) const {
  return DirectiveNameBytes(left) == DirectiveNameBytes(right) &&
         ArgumentSetsAreEquals(DirectiveArgumentSet(left), DirectiveArgumentSet(right));
}

// Compares position by position, so order matters: directives a, b and b, a are unequal when a and
// b differ. Two empty lists are equal.
bool Document::DirectiveSetsAreEqual(std::span<const int64_t> left,
                                     std::span<const int64_t> right) const {
  if (left.size() != right.size()) return false;
  for (size_t i = 0; i < left.size(); i++) {
    if (!DirectivesAreEqual(left[i], right[i])) return false;
  }
  return true;
}

// Makes a copy with its own arguments and name, so that changing the copy's argument list leaves
// the original alone. The new record is completed before it is appended, since growing Directives
// can move the record at ref.
int64_t Document::CopyDirective(int64_t ref) {
  bool hasArguments = Directives.at(ref).HasArguments;
  ArgumentList args;
  if (hasArguments) args = CopyArgumentList(Directives.at(ref).Arguments);
  Directive d;
  d.Name = CopyRange(Directives.at(ref).Name);
  d.HasArguments = hasArguments;
  d.Arguments = std::move(args);
  return AppendRecord(Directives, std::move(d));
}

DirectiveList Document::CopyDirectiveList(const DirectiveList& list) {
  // The loop runs over its own copy of the refs, so it does not depend on list staying in place
  // while CopyDirective appends records to the document.
  RefList source = list.Refs;
  DirectiveList out;
  out.Refs = NewEmptyRefs();
  for (int64_t r : source) out.Refs.push_back(CopyDirective(r));
  return out;
}

// Writes the at sign, the name and, if HasArguments is set, the arguments. The first write error
// ends the call, and whatever was written before it stays written.
base::Error Document::PrintDirective(int64_t ref, Writer& writer) const {
  if (base::Error err = writer.Write(literal::AT)) return err;
  if (base::Error err = writer.Write(DirectiveNameBytes(ref))) return err;
  if (Directives.at(ref).HasArguments) return PrintArguments(DirectiveArgumentSet(ref), writer);
  return {};
}

// Looks up the directive's definition by name and tests the location that matches the node's kind.
// An undefined directive is not allowed anywhere. The operationType matters for operation
// definitions alone, where query, mutation and subscription are separate locations; for other
// kinds it is ignored.
bool Document::DirectiveIsAllowedOnNodeKind(std::string_view directiveName, NodeKind kind,
                                            OperationType operationType) const {
  auto [ref, ok] = DirectiveDefinitionByName(directiveName);
  if (!ok) return false;
  const DirectiveLocations& locations = DirectiveDefinitions[ref].DirectiveLocations;
  switch (kind) {
    case NodeKindOperationDefinition:
      switch (operationType) {
        case OperationTypeQuery:
          return locations.Get(ExecutableDirectiveLocationQuery);
        case OperationTypeMutation:
          return locations.Get(ExecutableDirectiveLocationMutation);
        case OperationTypeSubscription:
          return locations.Get(ExecutableDirectiveLocationSubscription);
        default:
          return false;
      }
    case NodeKindField:
      return locations.Get(ExecutableDirectiveLocationField);
    case NodeKindFragmentDefinition:
      return locations.Get(ExecutableDirectiveLocationFragmentDefinition);
    case NodeKindFragmentSpread:
      return locations.Get(ExecutableDirectiveLocationFragmentSpread);
    case NodeKindInlineFragment:
      return locations.Get(ExecutableDirectiveLocationInlineFragment);
    case NodeKindVariableDefinition:
      return locations.Get(ExecutableDirectiveLocationVariableDefinition);
    // Type-system places where GraphQL allows directives. A kind alone does
    // not tell an argument from an input field, so either location admits
    // an input value definition.
    case NodeKindFieldDefinition:
      return locations.Get(TypeSystemDirectiveLocationFieldDefinition);
    case NodeKindEnumValueDefinition:
      return locations.Get(TypeSystemDirectiveLocationEnumValue);
    case NodeKindInputValueDefinition:
      return locations.Get(TypeSystemDirectiveLocationArgumentDefinition) ||
             locations.Get(TypeSystemDirectiveLocationInputFieldDefinition);
    default:
      return false;
  }
}

bool DirectiveList::HasDirectiveByName(const Document& document, std::string_view name) const {
  return std::any_of(Refs.begin(), Refs.end(),
                     [&](int64_t d) { return document.DirectiveNameBytes(d) == name; });
}

// Removes the first match only: with refs 4, 7, 9 where 4 and 9 carry the name, 7 and 9 remain and
// HasDirectiveByName still returns true. The directive's record stays in the document, so other
// refs keep their meaning.
void DirectiveList::RemoveDirectiveByName(const Document& document, std::string_view name) {
  auto it = std::find_if(Refs.begin(), Refs.end(),
                         [&](int64_t d) { return document.DirectiveNameBytes(d) == name; });
  if (it != Refs.end()) Refs.erase(it);
}

// Appends the record without making it a root node, unlike ImportDirectiveDefinition; a caller
// that needs it among the root nodes has to add it.
int64_t Document::AddDirectiveDefinition(DirectiveDefinition definition) {
  return AppendRecord(DirectiveDefinitions, std::move(definition));
}

int64_t Document::ImportDirectiveDefinition(std::string_view name, std::string_view description,
                                            RefList argsRefs,
                                            const std::vector<std::string>& locations) {
  // The name is copied before anything is appended to Input, because the caller may pass a view of
  // Input's own bytes, which growth can move.
  std::string nameCopy(name);
  DirectiveDefinition def;
  for (const std::string& word : locations) {
    // A word that names no location is left out, as the schema's author
    // may list locations this library does not know.
    def.DirectiveLocations.SetFromRaw(word);
  }
  def.Description = ImportDescription(description);
  def.Name = Input.AppendInputString(nameCopy);
  def.HasArgumentsDefinitions = !argsRefs.empty();
  def.ArgumentsDefinition.Refs = std::move(argsRefs);
  int64_t ref = AppendRecord(DirectiveDefinitions, std::move(def));
  // Registers the definition as a root node, which needs the ref and so has to follow the append.
  AddRootNode(Node{NodeKindDirectiveDefinition, ref});
  return ref;
}

// Scans the definitions in order, so the first of several with the same name is returned. When
// none matches the ref is -1, and the bool must be checked before it is used as an index.
std::pair<int64_t, bool> Document::DirectiveDefinitionByNameBytes(ByteSlice name) const {
  for (size_t i = 0; i < DirectiveDefinitions.size(); i++) {
    if (Bytes(DirectiveDefinitions[i].Name) == name) return {static_cast<int64_t>(i), true};
  }
  return {-1, false};
}

ByteSlice Document::DirectiveDefinitionNameBytes(int64_t ref) const {
  return Bytes(DirectiveDefinitions.at(ref).Name);
}

ByteSlice Document::DirectiveDefinitionDescriptionBytes(int64_t ref) const {
  return DescriptionBytes(DirectiveDefinitions.at(ref).Description);
}

bool Document::DirectiveDefinitionIsRepeatable(int64_t ref) const {
  return DirectiveDefinitions.at(ref).Repeatable.IsRepeatable;
}

// Finds the ref of an argument's input value definition by directive and argument name, or -1. The
// search goes on past a definition that has the right name but lacks the argument, so a later
// definition of the same name can still supply it.
int64_t Document::DirectiveArgumentInputValueDefinition(ByteSlice directiveName,
                                                        ByteSlice argumentName) const {
  for (const DirectiveDefinition& def : DirectiveDefinitions) {
    if (Bytes(def.Name) != directiveName) continue;
    for (int64_t a : def.ArgumentsDefinition.Refs) {
      if (InputValueDefinitionNameBytes(a) == argumentName) return a;
    }
  }
  return -1;
}

namespace {

// Shared lookup of the typed getters below. An unknown directive or argument gives a
// default-constructed Value; the getters then check Kind before using Ref, because Ref indexes a
// different list for each kind of value.
ast::Value DefaultOf(const Document& doc, std::string_view directiveName,
                     std::string_view argumentName) {
  int64_t ref = doc.DirectiveArgumentInputValueDefinition(directiveName, argumentName);
  if (ref == -1) return {};
  return doc.InputValueDefinitions.at(ref).DefaultValue.Value;
}

}  // namespace

// Gives an empty view when the default is not a string, which a caller cannot tell from a default
// of the empty string.
std::string_view Document::DirectiveDefinitionArgumentDefaultValueString(
    std::string_view directiveName, std::string_view argumentName) const {
  ast::Value v = DefaultOf(*this, directiveName, argumentName);
  return v.Kind == ValueKindString ? StringValueContentString(v.Ref) : std::string_view();
}

bool Document::DirectiveDefinitionArgumentDefaultValueBool(std::string_view directiveName,
                                                           std::string_view argumentName) const {
  ast::Value v = DefaultOf(*this, directiveName, argumentName);
  // The kind is tested first, so Ref is used as an index into BooleanValues for boolean values
  // only. A false result can mean a default of false or no boolean default at all.
  return v.Kind == ValueKindBoolean && BooleanValues.at(v.Ref);
}

int64_t Document::DirectiveDefinitionArgumentDefaultValueInt64(
    std::string_view directiveName, std::string_view argumentName) const {
  ast::Value v = DefaultOf(*this, directiveName, argumentName);
  // The fallback -1 is also a possible default, so callers cannot use it to prove that the default
  // is missing.
  return v.Kind == ValueKindInteger ? IntValueAsInt(v.Ref) : -1;
}

float Document::DirectiveDefinitionArgumentDefaultValueFloat32(
    std::string_view directiveName, std::string_view argumentName) const {
  ast::Value v = DefaultOf(*this, directiveName, argumentName);
  // The kind must be float: a default held as an integer value, such as 1, is not converted and
  // gives -1 like a missing one.
  return v.Kind == ValueKindFloat ? FloatValueAsFloat32(v.Ref) : -1;
}

}  // namespace norq::ast
