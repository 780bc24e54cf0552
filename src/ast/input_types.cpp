// Input object types and input value definitions.
#include "ast/append.h"
#include "ast/document.h"

namespace norq::ast {

using internal::AppendRecord;

ByteSlice Document::InputObjectTypeDefinitionNameBytes(int64_t ref) const {
  return Bytes(InputObjectTypeDefinitions.at(ref).Name);
}
ByteSlice Document::InputObjectTypeDefinitionDescriptionBytes(int64_t ref) const {
  return DescriptionBytes(InputObjectTypeDefinitions.at(ref).Description);
}
ByteSlice Document::InputObjectTypeExtensionNameBytes(int64_t ref) const {
  return Bytes(InputObjectTypeExtensions.at(ref).Name);
}
ByteSlice Document::InputObjectTypeExtensionDescriptionBytes(int64_t ref) const {
  return DescriptionBytes(InputObjectTypeExtensions.at(ref).Description);
}
bool Document::InputObjectTypeExtensionHasInputFieldsDefinition(int64_t ref) const {
  return InputObjectTypeExtensions.at(ref).HasInputFieldsDefinition;
}
bool Document::InputObjectTypeExtensionHasDirectives(int64_t ref) const {
  return InputObjectTypeExtensions.at(ref).HasDirectives;
}
ByteSlice Document::InputValueDefinitionNameBytes(int64_t ref) const {
  return Bytes(InputValueDefinitions.at(ref).Name);
}
ByteSlice Document::InputValueDefinitionDescriptionBytes(int64_t ref) const {
  return DescriptionBytes(InputValueDefinitions.at(ref).Description);
}
// Appends the record only. It adds no root node, unlike the import methods below.
int64_t Document::AddInputObjectTypeDefinition(InputObjectTypeDefinition record) {
  return AppendRecord(InputObjectTypeDefinitions, std::move(record));
}
int64_t Document::AddInputValueDefinition(InputValueDefinition record) {
  return AppendRecord(InputValueDefinitions, std::move(record));
}

// Returns a ref into InputValueDefinitions, not a position in the field list. When two fields
// share a name the earlier one in the list wins; -1 means there is none.
int64_t Document::InputObjectTypeDefinitionInputValueDefinitionByName(
    int64_t definition, ByteSlice inputValueDefinitionName) const {
  for (int64_t ref : InputObjectTypeDefinitions.at(definition).InputFieldsDefinition.Refs) {
    if (InputValueDefinitionNameBytes(ref) == inputValueDefinitionName) return ref;
  }
  return -1;
}

// Only the first node indexed under the type name is considered: if that is an extension, the
// result is an empty Value even when a definition follows. The stored value is returned without
// looking at IsDefined, so a value of 5 marked as undefined still comes back as 5. Callers that
// care must ask InputValueDefinitionHasDefaultValue.
ast::Value Document::InputObjectTypeDefinitionInputValueDefinitionDefaultValue(
    std::string_view inputObjectTypeDefinitionName,
    std::string_view inputValueDefinitionName) const {
  auto [node, ok] = Index.FirstNodeByNameStr(inputObjectTypeDefinitionName);
  if (!ok || node.Kind != NodeKindInputObjectTypeDefinition) return {};
  int64_t field =
      InputObjectTypeDefinitionInputValueDefinitionByName(node.Ref, inputValueDefinitionName);
  if (field == -1) return {};
  return InputValueDefinitions.at(field).DefaultValue.Value;
}

// An unknown type, an unknown field and a default of another kind all give an empty view, the same
// as a default that is an empty string.
std::string_view Document::InputObjectTypeDefinitionInputValueDefinitionDefaultValueString(
    std::string_view typeName, std::string_view fieldName) const {
  ast::Value v = InputObjectTypeDefinitionInputValueDefinitionDefaultValue(typeName, fieldName);
  if (v.Kind != ValueKindString) return {};
  return StringValueContentString(v.Ref);
}

bool Document::InputObjectTypeDefinitionInputValueDefinitionDefaultValueBool(
    std::string_view typeName, std::string_view fieldName) const {
  ast::Value v = InputObjectTypeDefinitionInputValueDefinitionDefaultValue(typeName, fieldName);
  if (v.Kind != ValueKindBoolean) return false;
  // For booleans the value's Ref is an index into BooleanValues, where 1 holds true.
  return BooleanValues.at(v.Ref);
}

// The fallback of -1 is also a possible default, so a caller that must tell them apart has to look
// at the Value itself.
int64_t Document::InputObjectTypeDefinitionInputValueDefinitionDefaultValueInt64(
    std::string_view typeName, std::string_view fieldName) const {
  ast::Value v = InputObjectTypeDefinitionInputValueDefinitionDefaultValue(typeName, fieldName);
  if (v.Kind != ValueKindInteger) return -1;
  return IntValueAsInt(v.Ref);
}

float Document::InputObjectTypeDefinitionInputValueDefinitionDefaultValueFloat32(
    std::string_view typeName, std::string_view fieldName) const {
  ast::Value v = InputObjectTypeDefinitionInputValueDefinitionDefaultValue(typeName, fieldName);
  // The kind has to be float exactly: an integer default of 5 is not converted and gives -1.
  if (v.Kind != ValueKindFloat) return -1;
  return FloatValueAsFloat32(v.Ref);
}

int64_t Document::ImportInputObjectTypeDefinition(std::string_view name,
                                                  std::string_view description, RefList argsRefs) {
  return ImportInputObjectTypeDefinitionWithDirectives(name, description, std::move(argsRefs), {});
}

int64_t Document::ImportInputObjectTypeDefinitionWithDirectives(std::string_view name,
                                                                std::string_view description,
                                                                RefList argsRefs,
                                                                RefList directiveRefs) {
  // The name may be a view into Input, and importing the description can make that buffer grow, so
  // it is copied before anything is appended.
  std::string nameCopy(name);
  InputObjectTypeDefinition def;
  def.Description = ImportDescription(description);
  def.Name = Input.AppendInputString(nameCopy);
  // Each flag is taken from its list before the list is moved away; read afterwards, it could no
  // longer be relied on.
  def.HasInputFieldsDefinition = !argsRefs.empty();
  def.InputFieldsDefinition.Refs = std::move(argsRefs);
  def.HasDirectives = !directiveRefs.empty();
  def.Directives.Refs = std::move(directiveRefs);
  int64_t ref = AppendRecord(InputObjectTypeDefinitions, std::move(def));
  // Comes after the append because the node needs the new ref. It is also what lets lookups by
  // type name find the definition.
  AddRootNode(Node{NodeKindInputObjectTypeDefinition, ref});
  return ref;
}

// Adds the extension's directives and fields behind the definition's own, without dropping
// duplicates. The flags decide, not the lists: field refs on an extension whose
// HasInputFieldsDefinition is false are left out. The extension record itself stays unchanged and
// is noted in Index.MergedTypeExtensions.
void Document::ExtendInputObjectTypeDefinitionByInputObjectTypeExtension(
    int64_t inputObjectTypeDefinitionRef, int64_t inputObjectTypeExtensionRef) {
  const InputObjectTypeExtension ext = InputObjectTypeExtensions.at(inputObjectTypeExtensionRef);
  InputObjectTypeDefinition& def = InputObjectTypeDefinitions.at(inputObjectTypeDefinitionRef);
  if (ext.HasDirectives) {
    def.Directives.Refs.insert(def.Directives.Refs.end(), ext.Directives.Refs.begin(),
                               ext.Directives.Refs.end());
    def.HasDirectives = true;
  }
  if (ext.HasInputFieldsDefinition) {
    def.InputFieldsDefinition.Refs.insert(def.InputFieldsDefinition.Refs.end(),
                                          ext.InputFieldsDefinition.Refs.begin(),
                                          ext.InputFieldsDefinition.Refs.end());
    def.HasInputFieldsDefinition = true;
  }
  Index.MergedTypeExtensions.push_back(
      Node{NodeKindInputObjectTypeExtension, inputObjectTypeExtensionRef});
}

// Makes a new definition out of an extension. Here both lists are handed over whatever the
// extension's flags say, and the new definition's flags follow from whether the lists are empty.
void Document::ImportAndExtendInputObjectTypeDefinitionByInputObjectTypeExtension(
    int64_t inputObjectTypeExtensionRef) {
  const InputObjectTypeExtension ext = InputObjectTypeExtensions.at(inputObjectTypeExtensionRef);
  // Both texts are copied out because the import appends to the input they are read from.
  std::string name(Bytes(ext.Name));
  std::string description(DescriptionBytes(ext.Description));
  ImportInputObjectTypeDefinitionWithDirectives(name, description, ext.InputFieldsDefinition.Refs,
                                                ext.Directives.Refs);
  Index.MergedTypeExtensions.push_back(
      Node{NodeKindInputObjectTypeExtension, inputObjectTypeExtensionRef});
}

int64_t Document::InputValueDefinitionType(int64_t ref) const {
  return InputValueDefinitions.at(ref).Type;
}
// Reports the flag alone; the Value beside it may be filled in even when this is false.
bool Document::InputValueDefinitionHasDefaultValue(int64_t ref) const {
  return InputValueDefinitions.at(ref).DefaultValue.IsDefined;
}
ast::Value Document::InputValueDefinitionDefaultValue(int64_t ref) const {
  return InputValueDefinitions.at(ref).DefaultValue.Value;
}

// Only the outermost wrapper counts: Int! without a default is required, Int! with a default is
// optional, and [Int!] is optional because the list itself may be null.
bool Document::InputValueDefinitionArgumentIsOptional(int64_t ref) const {
  const InputValueDefinition& def = InputValueDefinitions.at(ref);
  if (Types.at(def.Type).TypeKind == TypeKindNonNull) return def.DefaultValue.IsDefined;
  return true;
}

bool Document::InputValueDefinitionHasDirective(int64_t ref, ByteSlice directiveName) const {
  const InputValueDefinition& def = InputValueDefinitions.at(ref);
  // The flag is trusted over the list, so directive refs added without setting HasDirectives are
  // not seen.
  if (!def.HasDirectives) return false;
  for (int64_t d : def.Directives.Refs) {
    if (DirectiveNameBytes(d) == directiveName) return true;
  }
  return false;
}

// The new record belongs to no type yet; the caller passes the returned ref in the field list of
// an input object type. The type ref and default value are stored as given, with no check that
// they fit each other.
int64_t Document::ImportInputValueDefinition(std::string_view name, std::string_view description,
                                             int64_t typeRef, ast::DefaultValue defaultValue) {
  std::string nameCopy(name);
  InputValueDefinition def;
  def.Description = ImportDescription(description);
  def.Name = Input.AppendInputString(nameCopy);
  def.Type = typeRef;
  def.DefaultValue = defaultValue;
  return AppendRecord(InputValueDefinitions, std::move(def));
}

}  // namespace norq::ast
