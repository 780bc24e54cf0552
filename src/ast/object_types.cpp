// Object and interface types with their field definitions.
#include <algorithm>

#include "ast/append.h"
#include "ast/document.h"

namespace norq::ast {

using internal::AppendRecord;

// A ref is an index into the array for its kind. The at() call throws std::out_of_range for a ref
// that has no record, and a -1 from a failed look-up becomes a huge index and throws as well. The
// other accessors here follow the same rule.
ByteSlice Document::ObjectTypeDefinitionNameBytes(int64_t ref) const {
  return Bytes(ObjectTypeDefinitions.at(ref).Name);
}
ByteSliceReference Document::ObjectTypeDefinitionNameRef(int64_t ref) const {
  return ObjectTypeDefinitions.at(ref).Name;
}
ByteSlice Document::ObjectTypeDescriptionNameBytes(int64_t ref) const {
  return DescriptionBytes(ObjectTypeDefinitions.at(ref).Description);
}
ByteSlice Document::ObjectTypeExtensionNameBytes(int64_t ref) const {
  return Bytes(ObjectTypeExtensions.at(ref).Name);
}
ByteSlice Document::ObjectTypeExtensionDescriptionNameBytes(int64_t ref) const {
  return DescriptionBytes(ObjectTypeExtensions.at(ref).Description);
}
// Returns the stored flag without looking at the list. Merge goes by the same flag, so an
// extension with field refs but a false flag counts as having no fields.
bool Document::ObjectTypeExtensionHasFieldDefinitions(int64_t ref) const {
  return ObjectTypeExtensions.at(ref).HasFieldDefinitions;
}
bool Document::ObjectTypeExtensionHasDirectives(int64_t ref) const {
  return ObjectTypeExtensions.at(ref).HasDirectives;
}
ByteSlice Document::InterfaceTypeDefinitionNameBytes(int64_t ref) const {
  return Bytes(InterfaceTypeDefinitions.at(ref).Name);
}
ByteSlice Document::InterfaceTypeDefinitionDescriptionBytes(int64_t ref) const {
  return DescriptionBytes(InterfaceTypeDefinitions.at(ref).Description);
}
ByteSlice Document::InterfaceTypeExtensionNameBytes(int64_t ref) const {
  return Bytes(InterfaceTypeExtensions.at(ref).Name);
}
ByteSlice Document::InterfaceTypeExtensionDescriptionBytes(int64_t ref) const {
  return DescriptionBytes(InterfaceTypeExtensions.at(ref).Description);
}
bool Document::InterfaceTypeExtensionHasFieldDefinitions(int64_t ref) const {
  return InterfaceTypeExtensions.at(ref).HasFieldDefinitions;
}
bool Document::InterfaceTypeExtensionHasDirectives(int64_t ref) const {
  return InterfaceTypeExtensions.at(ref).HasDirectives;
}
ByteSlice Document::FieldDefinitionNameBytes(int64_t ref) const {
  return Bytes(FieldDefinitions.at(ref).Name);
}
ByteSlice Document::FieldDefinitionDescriptionBytes(int64_t ref) const {
  return DescriptionBytes(FieldDefinitions.at(ref).Description);
}
bool Document::FieldDefinitionHasDirectives(int64_t ref) const {
  return FieldDefinitions.at(ref).HasDirectives;
}
// Stores the record as given and returns its ref. Unlike the Import methods it adds no root node
// and derives no flags, so the caller must set HasFieldDefinitions and HasDirectives to suit the
// lists.
int64_t Document::AddObjectTypeDefinition(ObjectTypeDefinition record) {
  return AppendRecord(ObjectTypeDefinitions, std::move(record));
}
int64_t Document::AddObjectTypeDefinitionExtension(ObjectTypeExtension record) {
  return AppendRecord(ObjectTypeExtensions, std::move(record));
}
int64_t Document::AddInterfaceTypeDefinition(InterfaceTypeDefinition record) {
  return AppendRecord(InterfaceTypeDefinitions, std::move(record));
}
int64_t Document::AddInterfaceTypeExtension(InterfaceTypeExtension record) {
  return AppendRecord(InterfaceTypeExtensions, std::move(record));
}
int64_t Document::AddFieldDefinition(FieldDefinition record) {
  return AppendRecord(FieldDefinitions, std::move(record));
}

// Searches the definition's own list and ignores HasFieldDefinitions. Fields of an extension are
// found only once it has been merged in.
bool Document::ObjectTypeDefinitionHasField(int64_t ref, ByteSlice fieldName) const {
  return FieldDefinitionsContainField(ObjectTypeDefinitions.at(ref).FieldsDefinition.Refs,
                                      fieldName);
}

namespace {

// The refs point at type records, not at interface definitions, so the match is by name and also
// succeeds for an interface that is defined nowhere. An empty list gives false.
bool ListNamesInterface(const Document& doc, const RefList& refs, ByteSlice interfaceName) {
  return std::any_of(refs.begin(), refs.end(),
                     [&](int64_t t) { return doc.ResolveTypeNameBytes(t) == interfaceName; });
}

// Appends the lists of ext to those of def without dropping duplicates: merging {b} into {a} twice
// gives {a, b, b}. Name and description of ext are not carried over. Both arguments must have the
// same type and be separate objects, because inserting a vector's own range into itself is
// undefined.
template <class D>
void Merge(D& def, const D& ext) {
  // The flag decides, not the list: refs under a false flag are left out.
  if (ext.HasFieldDefinitions) {
    def.FieldsDefinition.Refs.insert(def.FieldsDefinition.Refs.end(),
                                     ext.FieldsDefinition.Refs.begin(),
                                     ext.FieldsDefinition.Refs.end());
    def.HasFieldDefinitions = true;
  }
  if (ext.HasDirectives) {
    def.Directives.Refs.insert(def.Directives.Refs.end(), ext.Directives.Refs.begin(),
                               ext.Directives.Refs.end());
    def.HasDirectives = true;
  }
  // Interfaces have no flag, so their refs are appended on every merge.
  def.ImplementsInterfaces.Refs.insert(def.ImplementsInterfaces.Refs.end(),
                                       ext.ImplementsInterfaces.Refs.begin(),
                                       ext.ImplementsInterfaces.Refs.end());
}

}  // namespace

// Looks only at the interfaces the type lists itself; those that its interfaces implement in turn
// are not followed.
bool Document::ObjectTypeDefinitionImplementsInterface(int64_t definitionRef,
                                                       ByteSlice interfaceName) const {
  return ListNamesInterface(
      *this, ObjectTypeDefinitions.at(definitionRef).ImplementsInterfaces.Refs, interfaceName);
}

bool Document::InterfaceTypeDefinitionImplementsInterface(int64_t definitionRef,
                                                          ByteSlice interfaceName) const {
  return ListNamesInterface(
      *this, InterfaceTypeDefinitions.at(definitionRef).ImplementsInterfaces.Refs, interfaceName);
}

bool Document::TypeDefinitionContainsImplementsInterface(ByteSlice typeName,
                                                         ByteSlice interfaceName) const {
  auto [node, ok] = Index.FirstNodeByNameBytes(typeName);
  // Only the first node under the name is considered. If that is an extension or an interface, the
  // answer is false even when an object type of the same name was entered later.
  if (!ok || node.Kind != NodeKindObjectTypeDefinition) return false;
  return ObjectTypeDefinitionImplementsInterface(node.Ref, interfaceName);
}

// Walks the root nodes, picks those whose interface list names this interface, and returns them
// ordered by ref. Extensions are not inspected, so an interface added by one counts only after the
// merge has written it into the definition.
std::vector<Node> Document::InterfaceTypeDefinitionImplementedByRootNodes(int64_t ref) const {
  ByteSlice name = InterfaceTypeDefinitionNameBytes(ref);
  std::vector<Node> out;
  for (const Node& root : RootNodes) {
    // Stays null for roots of other kinds and for the interface itself, so an interface that lists
    // its own name isn't reported as its own implementer.
    const RefList* interfaces = nullptr;
    if (root.Kind == NodeKindObjectTypeDefinition) {
      interfaces = &ObjectTypeDefinitions.at(root.Ref).ImplementsInterfaces.Refs;
    } else if (root.Kind == NodeKindInterfaceTypeDefinition && root.Ref != ref) {
      interfaces = &InterfaceTypeDefinitions.at(root.Ref).ImplementsInterfaces.Refs;
    }
    if (interfaces == nullptr) continue;
    for (int64_t t : *interfaces) {
      if (TypeNameBytes(t) != name) continue;
      // The result holds the first indexed node of that name, which can differ from root when
      // several nodes share it. The search in out keeps a node from appearing twice, for instance
      // when a type lists the interface two times.
      auto [found, ok] = Index.FirstNodeByNameBytes(NodeNameBytes(root));
      if (ok && std::find(out.begin(), out.end(), found) == out.end()) out.push_back(found);
    }
  }
  // Refs of objects and interfaces count in separate arrays, so object 2 and interface 2 tie here,
  // and callers can't rely on the order of such a pair.
  std::sort(out.begin(), out.end(), [](const Node& a, const Node& b) { return a.Ref < b.Ref; });
  return out;
}

int64_t Document::ImportObjectTypeDefinition(std::string_view name, std::string_view description,
                                             RefList fieldRefs, RefList iRefs) {
  return ImportObjectTypeDefinitionWithDirectives(name, description, std::move(fieldRefs),
                                                  std::move(iRefs), {});
}

int64_t Document::ImportObjectTypeDefinitionWithDirectives(std::string_view name,
                                                           std::string_view description,
                                                           RefList fieldRefs, RefList iRefs,
                                                           RefList directiveRefs) {
  // Copied first because description may point into Input, whose bytes the append of the name can
  // move.
  std::string desc(description);
  ObjectTypeDefinition def;
  // Name goes into the input before description: "User" with "a\nb" leaves "Usera\nb" in the raw
  // bytes. Keep the order if positions in the input matter to a caller.
  def.Name = Input.AppendInputString(name);
  def.Description = ImportDescription(desc);
  // Has to be read before the move on the next line, which leaves fieldRefs without its content.
  // The directive flag below depends on the same order.
  def.HasFieldDefinitions = !fieldRefs.empty();
  def.FieldsDefinition.Refs = std::move(fieldRefs);
  def.ImplementsInterfaces.Refs = std::move(iRefs);
  def.HasDirectives = !directiveRefs.empty();
  def.Directives.Refs = std::move(directiveRefs);
  int64_t ref = AppendRecord(ObjectTypeDefinitions, std::move(def));
  // Comes after the append because the node needs the ref of a stored record. From here on the
  // type is a root and can be found by name.
  AddRootNode(Node{NodeKindObjectTypeDefinition, ref});
  return ref;
}

// Short form for an interface that implements no others and carries no directives; both lists stay
// empty and HasDirectives becomes false.
int64_t Document::ImportInterfaceTypeDefinition(std::string_view name, std::string_view description,
                                                RefList fieldRefs) {
  return ImportInterfaceTypeDefinitionWithDirectives(name, description, std::move(fieldRefs), {},
                                                     {});
}

// Follows the same steps as the object import: copy the description, append name and then
// description, take the flags before the moves, store the record, add the root.
int64_t Document::ImportInterfaceTypeDefinitionWithDirectives(std::string_view name,
                                                              std::string_view description,
                                                              RefList fieldRefs, RefList iRefs,
                                                              RefList directiveRefs) {
  std::string desc(description);
  InterfaceTypeDefinition def;
  def.Name = Input.AppendInputString(name);
  def.Description = ImportDescription(desc);
  def.HasFieldDefinitions = !fieldRefs.empty();
  def.FieldsDefinition.Refs = std::move(fieldRefs);
  def.ImplementsInterfaces.Refs = std::move(iRefs);
  def.HasDirectives = !directiveRefs.empty();
  def.Directives.Refs = std::move(directiveRefs);
  int64_t ref = AppendRecord(InterfaceTypeDefinitions, std::move(def));
  AddRootNode(Node{NodeKindInterfaceTypeDefinition, ref});
  return ref;
}

void Document::ExtendObjectTypeDefinitionByObjectTypeExtension(int64_t objectTypeDefinitionRef,
                                                               int64_t objectTypeExtensionRef) {
  // Copied into the definition type because Merge needs both arguments to have one type. The
  // stored extension is only read and stays in its array.
  const ObjectTypeDefinition ext = ObjectTypeExtensions.at(objectTypeExtensionRef);
  Merge(ObjectTypeDefinitions.at(objectTypeDefinitionRef), ext);
  // Noted on every call with no check for an earlier merge, so merging one extension twice appends
  // its refs twice and lists it here twice.
  Index.MergedTypeExtensions.push_back(Node{NodeKindObjectTypeExtension, objectTypeExtensionRef});
}

// Works as for object types: the extension's lists are appended to the definition, whose name and
// description stay as they were.
void Document::ExtendInterfaceTypeDefinitionByInterfaceTypeExtension(
    int64_t interfaceTypeDefinitionRef, int64_t interfaceTypeExtensionRef) {
  const InterfaceTypeDefinition ext = InterfaceTypeExtensions.at(interfaceTypeExtensionRef);
  Merge(InterfaceTypeDefinitions.at(interfaceTypeDefinitionRef), ext);
  Index.MergedTypeExtensions.push_back(
      Node{NodeKindInterfaceTypeExtension, interfaceTypeExtensionRef});
}

// Makes a new root definition out of an extension. It doesn't look for a type with the same name,
// so if one exists the index then holds both nodes under that name.
void Document::ImportAndExtendObjectTypeDefinitionByObjectTypeExtension(
    int64_t objectTypeExtensionRef) {
  const ObjectTypeExtension ext = ObjectTypeExtensions.at(objectTypeExtensionRef);
  // Name and description become strings of their own, since the import appends to the input these
  // bytes are read from.
  std::string name(Bytes(ext.Name));
  std::string description(DescriptionBytes(ext.Description));
  // The import derives its flags from the lists, so fields under a false HasFieldDefinitions are
  // taken over here, whereas Merge would skip them. The refs are shared: the new definition and
  // the extension point at the same field records.
  ImportObjectTypeDefinitionWithDirectives(name, description, ext.FieldsDefinition.Refs,
                                           ext.ImplementsInterfaces.Refs, ext.Directives.Refs);
  Index.MergedTypeExtensions.push_back(Node{NodeKindObjectTypeExtension, objectTypeExtensionRef});
}

void Document::ImportAndExtendInterfaceTypeDefinitionByInterfaceTypeExtension(
    int64_t interfaceTypeExtensionRef) {
  // A local copy supplies the ref lists, so the import gets lists of its own and the extension
  // keeps its refs.
  const InterfaceTypeExtension ext = InterfaceTypeExtensions.at(interfaceTypeExtensionRef);
  std::string name(Bytes(ext.Name));
  std::string description(DescriptionBytes(ext.Description));
  ImportInterfaceTypeDefinitionWithDirectives(name, description, ext.FieldsDefinition.Refs,
                                              ext.ImplementsInterfaces.Refs, ext.Directives.Refs);
  Index.MergedTypeExtensions.push_back(
      Node{NodeKindInterfaceTypeExtension, interfaceTypeExtensionRef});
}

bool Document::RemoveObjectTypeDefinition(ByteSlice name) {
  auto [node, ok] = Index.FirstNodeByNameBytes(name);
  // If the first node under the name is something else, such as an extension, nothing is removed,
  // even when an object type follows it.
  if (!ok || node.Kind != NodeKindObjectTypeDefinition) return false;
  // The caller's slice may point at bytes that the removal changes, so the second step uses a
  // copy.
  std::string copy(name);
  // Takes the node out of the roots only. The record stays in ObjectTypeDefinitions, so refs to it
  // and to later object types keep their meaning.
  DeleteRootNode(node);
  Index.RemoveNodeByName(copy);
  return true;
}

// Each listed ref removes one occurrence, and a ref that isn't present is skipped. From {1, 3, 2,
// 3}, the list {3} leaves {1, 2, 3} and {3, 3} leaves {1, 2}. The field records themselves remain.
void Document::RemoveFieldDefinitionsFromObjectTypeDefinition(
    const std::vector<int64_t>& fieldDefinitionRefs, int64_t objectTypeDefinitionRef) {
  ObjectTypeDefinition& def = ObjectTypeDefinitions.at(objectTypeDefinitionRef);
  RefList& refs = def.FieldsDefinition.Refs;
  for (int64_t r : fieldDefinitionRefs) {
    auto it = std::find(refs.begin(), refs.end(), r);
    if (it != refs.end()) refs.erase(it);
  }
  // Keeps the flag in step with the list, so removing the last field turns it off.
  def.HasFieldDefinitions = !refs.empty();
}

// A field is no root node: the returned ref has no owner until the caller puts it into the field
// list of a type. typeRef and the argument refs are stored unchecked and must belong to this
// document.
int64_t Document::ImportFieldDefinition(std::string_view name, std::string_view description,
                                        int64_t typeRef, RefList argsRefs, RefList directiveRefs) {
  std::string desc(description);
  FieldDefinition def;
  def.Name = Input.AppendInputString(name);
  def.Description = ImportDescription(desc);
  def.HasArgumentsDefinitions = !argsRefs.empty();
  def.ArgumentsDefinition.Refs = std::move(argsRefs);
  def.Type = typeRef;
  def.HasDirectives = !directiveRefs.empty();
  def.Directives.Refs = std::move(directiveRefs);
  return AppendRecord(FieldDefinitions, std::move(def));
}

// Position is judged in the ancestor's own field list. An ancestor of a kind without fields gives
// false, and a sole field is both first and last.
bool Document::FieldDefinitionIsFirst(int64_t field, Node ancestor) const {
  return internal::IsFirstRef(NodeFieldDefinitions(ancestor), field);
}

bool Document::FieldDefinitionIsLast(int64_t field, Node ancestor) const {
  return internal::IsLastRef(NodeFieldDefinitions(ancestor), field);
}

// The span views the stored list and doesn't own it, so it must not be used after directives were
// added to or removed from this field.
std::span<const int64_t> Document::FieldDefinitionDirectives(int64_t fieldDefinition) const {
  return FieldDefinitions.at(fieldDefinition).Directives.Refs;
}

std::pair<int64_t, bool> Document::FieldDefinitionDirectiveByName(int64_t fieldDefinition,
                                                                  ByteSlice directiveName) const {
  for (int64_t d : FieldDefinitionDirectives(fieldDefinition)) {
    if (DirectiveNameBytes(d) == directiveName) return {d, true};
  }
  // Ref 0 can also be a real directive, so callers have to test the bool. With repeated directives
  // the first one in the list wins.
  return {0, false};
}

bool Document::FieldDefinitionHasNamedDirective(int64_t fieldDefinition,
                                                std::string_view directiveName) const {
  return FieldDefinitionDirectiveByName(fieldDefinition, directiveName).second;
}

ByteSlice Document::FieldDefinitionResolverTypeName(Node typeNode) const {
  // Only object types can stand for an operation. An interface keeps its own name even if that
  // name is registered as the query type.
  if (typeNode.Kind == NodeKindObjectTypeDefinition) {
    ByteSlice name = NodeNameBytes(typeNode);
    // The names come from the index, so a query type called "Root" also gives "query". If one type
    // serves several operations, the order of these checks settles it, query first.
    if (name == Index.QueryTypeName) return "query";
    if (name == Index.MutationTypeName) return "mutation";
    if (name == Index.SubscriptionTypeName) return "subscription";
  }
  return NodeNameBytes(typeNode);
}

bool Document::FieldDefinitionsContainField(std::span<const int64_t> definitions,
                                            ByteSlice name) const {
  return std::any_of(definitions.begin(), definitions.end(),
                     [&](int64_t d) { return FieldDefinitionNameBytes(d) == name; });
}

bool Document::FieldDefinitionHasArgumentsDefinitions(int64_t ref) const {
  return FieldDefinitions.at(ref).HasArgumentsDefinitions;
}

std::span<const int64_t> Document::FieldDefinitionArgumentsDefinitions(int64_t ref) const {
  return FieldDefinitions.at(ref).ArgumentsDefinition.Refs;
}

int64_t Document::FieldDefinitionType(int64_t ref) const { return FieldDefinitions.at(ref).Type; }

// Resolves the name inside the wrappers, then looks it up: a field of type [User!]! leads to the
// node of User. A name that isn't in the index gives InvalidNode, so callers must check for it
// before using the ref.
Node Document::FieldDefinitionTypeNode(int64_t ref) const {
  auto [node, ok] = Index.FirstNodeByNameBytes(ResolveTypeNameBytes(FieldDefinitionType(ref)));
  return ok ? node : InvalidNode;
}

}  // namespace norq::ast
