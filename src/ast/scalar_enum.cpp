// Scalar and enum types and enum value definitions.
#include "ast/append.h"
#include "ast/document.h"

namespace norq::ast {

using internal::AppendRecord;

// Fetches the record with at() and turns its name range into bytes with Bytes. The name and
// description getters below follow the same pattern for their own record lists.
ByteSlice Document::ScalarTypeDefinitionNameBytes(int64_t ref) const {
  return Bytes(ScalarTypeDefinitions.at(ref).Name);
}
ByteSlice Document::ScalarTypeDefinitionDescriptionBytes(int64_t ref) const {
  return DescriptionBytes(ScalarTypeDefinitions.at(ref).Description);
}
// Reports the stored flag and doesn't look at the list, so the flag has to be right when the
// record is added or changed. The other Has... queries here work the same way.
bool Document::ScalarTypeDefinitionHasDirectives(int64_t ref) const {
  return ScalarTypeDefinitions.at(ref).HasDirectives;
}
ByteSlice Document::ScalarTypeExtensionNameBytes(int64_t ref) const {
  return Bytes(ScalarTypeExtensions.at(ref).Name);
}
ByteSlice Document::ScalarTypeExtensionDescriptionBytes(int64_t ref) const {
  return DescriptionBytes(ScalarTypeExtensions.at(ref).Description);
}
bool Document::ScalarTypeExtensionHasDirectives(int64_t ref) const {
  return ScalarTypeExtensions.at(ref).HasDirectives;
}
ByteSlice Document::EnumTypeDefinitionNameBytes(int64_t ref) const {
  return Bytes(EnumTypeDefinitions.at(ref).Name);
}
ByteSlice Document::EnumTypeDefinitionDescriptionBytes(int64_t ref) const {
  return DescriptionBytes(EnumTypeDefinitions.at(ref).Description);
}
bool Document::EnumTypeDefinitionHasDirectives(int64_t ref) const {
  return EnumTypeDefinitions.at(ref).HasDirectives;
}
bool Document::EnumTypeDefinitionHasEnumValueDefinition(int64_t ref) const {
  return EnumTypeDefinitions.at(ref).HasEnumValuesDefinition;
}
ByteSlice Document::EnumTypeExtensionNameBytes(int64_t ref) const {
  return Bytes(EnumTypeExtensions.at(ref).Name);
}
ByteSlice Document::EnumTypeExtensionDescriptionBytes(int64_t ref) const {
  return DescriptionBytes(EnumTypeExtensions.at(ref).Description);
}
bool Document::EnumTypeExtensionHasDirectives(int64_t ref) const {
  return EnumTypeExtensions.at(ref).HasDirectives;
}
bool Document::EnumTypeExtensionHasEnumValueDefinition(int64_t ref) const {
  return EnumTypeExtensions.at(ref).HasEnumValuesDefinition;
}
// The name of an enum value sits in the field EnumValue, not in one called Name.
ByteSlice Document::EnumValueDefinitionNameBytes(int64_t ref) const {
  return Bytes(EnumValueDefinitions.at(ref).EnumValue);
}
ByteSlice Document::EnumValueDefinitionDescriptionBytes(int64_t ref) const {
  return DescriptionBytes(EnumValueDefinitions.at(ref).Description);
}
bool Document::EnumValueDefinitionHasDirectives(int64_t ref) const {
  return EnumValueDefinitions.at(ref).HasDirectives;
}
// A view of the record's own list, not a copy. Don't add directives to this value while using it:
// growing the list can move its storage.
std::span<const int64_t> Document::EnumValueDefinitionDirectives(int64_t ref) const {
  return EnumValueDefinitions.at(ref).Directives.Refs;
}

// Searches the definition's values in order and compares the exact bytes, so case matters. Values
// of an extension are found only after it has been merged into this definition. An enum without
// values gives false.
bool Document::EnumTypeDefinitionContainsEnumValue(int64_t enumTypeDef, ByteSlice valueName) const {
  for (int64_t v : EnumTypeDefinitions.at(enumTypeDef).EnumValuesDefinition.Refs) {
    if (EnumValueDefinitionNameBytes(v) == valueName) return true;
  }
  return false;
}

// Returns the first directive of that name, so of several with the same name the later ones are
// never returned.
std::pair<int64_t, bool> Document::EnumValueDefinitionDirectiveByName(
    int64_t definitionRef, ByteSlice directiveName) const {
  for (int64_t d : EnumValueDefinitionDirectives(definitionRef)) {
    if (DirectiveNameBytes(d) == directiveName) return {d, true};
  }
  // 0 is also the ref of a real directive, so callers must test the bool and not the ref.
  return {0, false};
}

namespace {

// Finds the list that an enum value's position is judged in. Only enum definitions and enum
// extensions have one; other kinds give null, which the two callers below turn into false. The
// pointer leads into the document's record, so it is for immediate use.
const RefList* EnumValueList(const Document& doc, Node ancestor) {
  switch (ancestor.Kind) {
    case NodeKindEnumTypeDefinition:
      return &doc.EnumTypeDefinitions.at(ancestor.Ref).EnumValuesDefinition.Refs;
    case NodeKindEnumTypeExtension:
      return &doc.EnumTypeExtensions.at(ancestor.Ref).EnumValuesDefinition.Refs;
    default:
      return nullptr;
  }
}

}  // namespace

bool Document::EnumValueDefinitionIsFirst(int64_t ref, Node ancestor) const {
  const RefList* list = EnumValueList(*this, ancestor);
  // The null test comes first, so an ancestor of another kind answers false instead of
  // dereferencing null.
  return list != nullptr && internal::IsFirstRef(*list, ref);
}

bool Document::EnumValueDefinitionIsLast(int64_t ref, Node ancestor) const {
  const RefList* list = EnumValueList(*this, ancestor);
  return list != nullptr && internal::IsLastRef(*list, ref);
}

// Stores the record and returns its ref, but adds no root node. A caller that wants the type among
// the document's root nodes must add it, or use the Import methods, which do both.
int64_t Document::AddScalarTypeDefinition(ScalarTypeDefinition definition) {
  return AppendRecord(ScalarTypeDefinitions, std::move(definition));
}

int64_t Document::ImportScalarTypeDefinition(std::string_view name, std::string_view description) {
  // The empty list leaves HasDirectives false on the new definition.
  return ImportScalarTypeDefinitionWithDirectives(name, description, {});
}

// Builds a definition from plain texts: the texts go into the input, the record into its list, and
// a root node is added for it. The directives must already be in this document, since only their
// refs are passed.
int64_t Document::ImportScalarTypeDefinitionWithDirectives(std::string_view name,
                                                           std::string_view description,
                                                           RefList directiveRefs) {
  // The name may be a view of this document's own input, and importing the description appends to
  // that input first. The copy keeps the name readable even if the input's buffer moves.
  std::string nameCopy(name);
  ScalarTypeDefinition def;
  def.Description = ImportDescription(description);
  def.Name = Input.AppendInputString(nameCopy);
  // Must be read before the move on the next line, because a moved-from RefList is empty and the
  // flag would come out false.
  def.HasDirectives = !directiveRefs.empty();
  def.Directives.Refs = std::move(directiveRefs);
  // The record comes first because the root node needs its ref.
  int64_t ref = AppendRecord(ScalarTypeDefinitions, std::move(def));
  AddRootNode(Node{NodeKindScalarTypeDefinition, ref});
  return ref;
}

// Merges the extension's directives into an existing definition; its description isn't taken over.
// A definition with directives [3] and an extension with [5, 6] end up as [3, 5, 6].
void Document::ExtendScalarTypeDefinitionByScalarTypeExtension(int64_t scalarTypeDefinitionRef,
                                                               int64_t scalarTypeExtensionRef) {
  // A copy with ref lists of its own, so inserting into the definition can't disturb the refs
  // being read.
  const ScalarTypeExtension ext = ScalarTypeExtensions.at(scalarTypeExtensionRef);
  ScalarTypeDefinition& def = ScalarTypeDefinitions.at(scalarTypeDefinitionRef);
  // Without directives in the extension, the definition's flag stays as it was and isn't reset to
  // false.
  if (ext.HasDirectives) {
    def.Directives.Refs.insert(def.Directives.Refs.end(), ext.Directives.Refs.begin(),
                               ext.Directives.Refs.end());
    def.HasDirectives = true;
  }
  // The extension's record stays where it is; this entry marks it as merged. It is recorded even
  // when there were no directives to add.
  Index.MergedTypeExtensions.push_back(Node{NodeKindScalarTypeExtension, scalarTypeExtensionRef});
}

// Turns an extension into a definition of its own, with the extension's name, description and
// directives. The ref of the new definition isn't returned.
void Document::ImportAndExtendScalarTypeDefinitionByScalarTypeExtension(
    int64_t scalarTypeExtensionRef) {
  // Copied because the import below appends to the document while these fields are still needed.
  const ScalarTypeExtension ext = ScalarTypeExtensions.at(scalarTypeExtensionRef);
  // The texts are owned copies for the same reason: the import appends to the input that the
  // slices come from.
  std::string name(Bytes(ext.Name));
  std::string description(DescriptionBytes(ext.Description));
  // The list is copied into the call, so the definition and the extension then list the same
  // directive refs, each in its own list.
  ImportScalarTypeDefinitionWithDirectives(name, description, ext.Directives.Refs);
  Index.MergedTypeExtensions.push_back(Node{NodeKindScalarTypeExtension, scalarTypeExtensionRef});
}

// As with scalars, this stores only the record and adds no root node.
int64_t Document::AddEnumTypeDefinition(EnumTypeDefinition definition) {
  return AppendRecord(EnumTypeDefinitions, std::move(definition));
}

int64_t Document::ImportEnumTypeDefinition(std::string_view name, std::string_view description,
                                           RefList valueRefs) {
  return ImportEnumTypeDefinitionWithDirectives(name, description, std::move(valueRefs), {});
}

// Works like the scalar import, with a second list for the values. Those must be added first, for
// example with ImportEnumValueDefinition, and their refs passed in the wanted order.
int64_t Document::ImportEnumTypeDefinitionWithDirectives(std::string_view name,
                                                         std::string_view description,
                                                         RefList valueRefs, RefList directiveRefs) {
  std::string nameCopy(name);
  EnumTypeDefinition def;
  def.Description = ImportDescription(description);
  def.Name = Input.AppendInputString(nameCopy);
  def.HasDirectives = !directiveRefs.empty();
  def.Directives.Refs = std::move(directiveRefs);
  // Read before valueRefs is moved away, like the directive flag above. An enum imported without
  // values is thus marked as having no value definitions.
  def.HasEnumValuesDefinition = !valueRefs.empty();
  def.EnumValuesDefinition.Refs = std::move(valueRefs);
  int64_t ref = AppendRecord(EnumTypeDefinitions, std::move(def));
  AddRootNode(Node{NodeKindEnumTypeDefinition, ref});
  return ref;
}

// Appends the extension's directives and values behind those of the definition, so the existing
// order is kept: values [0, 1] extended by [4] become [0, 1, 4]. Only refs are added; the value
// records are shared, not duplicated.
void Document::ExtendEnumTypeDefinitionByEnumTypeExtension(int64_t enumTypeDefinitionRef,
                                                           int64_t enumTypeExtensionRef) {
  const EnumTypeExtension ext = EnumTypeExtensions.at(enumTypeExtensionRef);
  EnumTypeDefinition& def = EnumTypeDefinitions.at(enumTypeDefinitionRef);
  if (ext.HasDirectives) {
    def.Directives.Refs.insert(def.Directives.Refs.end(), ext.Directives.Refs.begin(),
                               ext.Directives.Refs.end());
    def.HasDirectives = true;
  }
  // Handled apart from the directives, so an extension that brings only one of the two leaves the
  // other list and its flag untouched.
  if (ext.HasEnumValuesDefinition) {
    def.EnumValuesDefinition.Refs.insert(def.EnumValuesDefinition.Refs.end(),
                                         ext.EnumValuesDefinition.Refs.begin(),
                                         ext.EnumValuesDefinition.Refs.end());
    def.HasEnumValuesDefinition = true;
  }
  Index.MergedTypeExtensions.push_back(Node{NodeKindEnumTypeExtension, enumTypeExtensionRef});
}

// The counterpart for an extension that is to become a definition itself. Record, name and
// description are copied first because the import appends to the document, and both ref lists are
// passed on as copies.
void Document::ImportAndExtendEnumTypeDefinitionByEnumTypeExtension(int64_t enumTypeExtensionRef) {
  const EnumTypeExtension ext = EnumTypeExtensions.at(enumTypeExtensionRef);
  std::string name(Bytes(ext.Name));
  std::string description(DescriptionBytes(ext.Description));
  ImportEnumTypeDefinitionWithDirectives(name, description, ext.EnumValuesDefinition.Refs,
                                         ext.Directives.Refs);
  // Recorded after the import, so an import that throws leaves the extension unmarked.
  Index.MergedTypeExtensions.push_back(Node{NodeKindEnumTypeExtension, enumTypeExtensionRef});
}

int64_t Document::AddEnumValueDefinition(EnumValueDefinition definition) {
  return AppendRecord(EnumValueDefinitions, std::move(definition));
}

// Adds no root node, since an enum value belongs to an enum: the returned ref has to be put into
// the value list of a definition or extension to be reachable from there.
int64_t Document::ImportEnumValueDefinition(std::string_view value, std::string_view description,
                                            RefList directiveRefs) {
  // Copied for the same reason as the names above: the description is appended to the input before
  // the value is.
  std::string valueCopy(value);
  EnumValueDefinition def;
  def.Description = ImportDescription(description);
  def.EnumValue = Input.AppendInputString(valueCopy);
  def.HasDirectives = !directiveRefs.empty();
  def.Directives.Refs = std::move(directiveRefs);
  return AppendRecord(EnumValueDefinitions, std::move(def));
}

}  // namespace norq::ast
