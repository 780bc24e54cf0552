// Union types and descriptions.
#include "ast/append.h"
#include "ast/document.h"
#include "ast/literals.h"

namespace norq::ast {

using internal::AppendRecord;

// An undefined description reads as empty without its Content being looked at, so a caller that
// must tell it from an empty text has to test IsDefined.
ByteSlice Document::DescriptionBytes(const ast::Description& d) const {
  if (!d.IsDefined) return {};
  return Bytes(d.Content);
}

ByteSlice Document::UnionTypeDefinitionNameBytes(int64_t ref) const {
  return Bytes(UnionTypeDefinitions.at(ref).Name);
}
ByteSlice Document::UnionTypeDefinitionDescriptionBytes(int64_t ref) const {
  return DescriptionBytes(UnionTypeDefinitions.at(ref).Description);
}
bool Document::UnionTypeDefinitionHasDirectives(int64_t ref) const {
  return UnionTypeDefinitions.at(ref).HasDirectives;
}
ByteSlice Document::UnionTypeExtensionNameBytes(int64_t ref) const {
  return Bytes(UnionTypeExtensions.at(ref).Name);
}
ByteSlice Document::UnionTypeExtensionDescriptionBytes(int64_t ref) const {
  return DescriptionBytes(UnionTypeExtensions.at(ref).Description);
}
bool Document::UnionTypeExtensionHasUnionMemberTypes(int64_t ref) const {
  return UnionTypeExtensions.at(ref).HasUnionMemberTypes;
}
bool Document::UnionTypeExtensionHasDirectives(int64_t ref) const {
  return UnionTypeExtensions.at(ref).HasDirectives;
}
int64_t Document::AddUnionTypeDefinition(UnionTypeDefinition record) {
  return AppendRecord(UnionTypeDefinitions, std::move(record));
}

// Fields of a merged extension are not found here, because
// ExtendUnionTypeDefinitionByUnionTypeExtension does not carry them over.
bool Document::UnionTypeDefinitionHasField(int64_t ref, ByteSlice fieldName) const {
  for (int64_t f : UnionTypeDefinitions.at(ref).FieldsDefinition.Refs) {
    if (FieldDefinitionNameBytes(f) == fieldName) return true;
  }
  return false;
}

// ref is the ref of the member type, not its position in the union. A sole member is both first
// and last, and an ancestor of another kind gives false before its members are looked up.
bool Document::UnionMemberTypeIsFirst(int64_t ref, Node ancestor) const {
  if (ancestor.Kind != NodeKindUnionTypeDefinition && ancestor.Kind != NodeKindUnionTypeExtension) {
    return false;
  }
  return internal::IsFirstRef(NodeUnionMemberRefs(ancestor), ref);
}

bool Document::UnionMemberTypeIsLast(int64_t ref, Node ancestor) const {
  if (ancestor.Kind != NodeKindUnionTypeDefinition && ancestor.Kind != NodeKindUnionTypeExtension) {
    return false;
  }
  return internal::IsLastRef(NodeUnionMemberRefs(ancestor), ref);
}

int64_t Document::ImportUnionTypeDefinition(std::string_view name, std::string_view description,
                                            RefList typeRefs) {
  return ImportUnionTypeDefinitionWithDirectives(name, description, std::move(typeRefs), {});
}

int64_t Document::ImportUnionTypeDefinitionWithDirectives(std::string_view name,
                                                          std::string_view description,
                                                          RefList typeRefs, RefList directiveRefs) {
  // Copied before the name is appended, since that append can move the input buffer and
  // description may point into it.
  std::string desc(description);
  UnionTypeDefinition def;
  def.Name = Input.AppendInputString(name);
  def.Description = ImportDescription(desc);
  // Tested before the move on the next line, as a moved-from list no longer tells whether there
  // were members.
  def.HasUnionMemberTypes = !typeRefs.empty();
  def.UnionMemberTypes.Refs = std::move(typeRefs);
  def.HasDirectives = !directiveRefs.empty();
  def.Directives.Refs = std::move(directiveRefs);
  int64_t ref = AppendRecord(UnionTypeDefinitions, std::move(def));
  AddRootNode(Node{NodeKindUnionTypeDefinition, ref});
  return ref;
}

// Puts the extension's directives and members after the definition's own and drops no duplicates:
// {A} extended by {A, B} becomes {A, A, B}. The two names are not compared, so the caller has to
// pair the refs. The definition keeps its own description and fields.
void Document::ExtendUnionTypeDefinitionByUnionTypeExtension(int64_t unionTypeDefinitionRef,
                                                             int64_t unionTypeExtensionRef) {
  const UnionTypeExtension ext = UnionTypeExtensions.at(unionTypeExtensionRef);
  UnionTypeDefinition& def = UnionTypeDefinitions.at(unionTypeDefinitionRef);
  if (ext.HasDirectives) {
    def.Directives.Refs.insert(def.Directives.Refs.end(), ext.Directives.Refs.begin(),
                               ext.Directives.Refs.end());
    def.HasDirectives = true;
  }
  if (ext.HasUnionMemberTypes) {
    def.UnionMemberTypes.Refs.insert(def.UnionMemberTypes.Refs.end(),
                                     ext.UnionMemberTypes.Refs.begin(),
                                     ext.UnionMemberTypes.Refs.end());
    def.HasUnionMemberTypes = true;
  }
  Index.MergedTypeExtensions.push_back(Node{NodeKindUnionTypeExtension, unionTypeExtensionRef});
}

// Adds a new definition without looking for one of the same name, so an extension of U used here
// while U is defined leaves two of them.
void Document::ImportAndExtendUnionTypeDefinitionByUnionTypeExtension(
    int64_t unionTypeExtensionRef) {
  const UnionTypeExtension ext = UnionTypeExtensions.at(unionTypeExtensionRef);
  // Own copies, since the import appends to the input that these slices point into.
  std::string name(Bytes(ext.Name));
  std::string description(DescriptionBytes(ext.Description));
  ImportUnionTypeDefinitionWithDirectives(name, description, ext.UnionMemberTypes.Refs,
                                          ext.Directives.Refs);
  Index.MergedTypeExtensions.push_back(Node{NodeKindUnionTypeExtension, unionTypeExtensionRef});
}

// Empty text gives an undefined description and adds nothing to the input. A line break anywhere
// makes it a block string, so "hello" is printed between single quote marks and a text of two
// lines between triple ones.
ast::Description Document::ImportDescription(std::string_view desc) {
  if (desc.empty()) return {};
  ast::Description d;
  d.IsDefined = true;
  d.IsBlockString = desc.find('\n') != std::string_view::npos;
  d.Content = Input.AppendInputString(desc);
  return d;
}

// The indentation goes before the opening quote and before each later line that has text. No line
// terminator follows the closing quote, so the caller has to write one.
base::Error Document::PrintDescription(const ast::Description& description, ByteSlice indent,
                                       int64_t depth, Writer& w) const {
  auto writeIndent = [&]() -> base::Error {
    for (int64_t i = 0; i < depth; i++) {
      if (base::Error err = w.Write(indent)) return err;
    }
    return {};
  };
  if (base::Error err = writeIndent()) return err;
  if (description.IsBlockString) {
    for (int i = 0; i < 3; i++) {
      if (base::Error err = w.Write(literal::QUOTE)) return err;
    }
    if (base::Error err = w.Write(literal::LINETERMINATOR)) return err;
    if (base::Error err = writeIndent()) return err;
  } else {
    if (base::Error err = w.Write(literal::QUOTE)) return err;
  }
  ByteSlice content = Bytes(description.Content);
  bool lineStart = false;
  double skipped = 0;
  auto levels = static_cast<double>(depth);
  for (size_t i = 0; i < content.size(); i++) {
    char c = content[i];
    // Drops up to depth levels of the source's own indentation, a tab counting as one level and a
    // space as half. With depth 1 and a line starting with four spaces, two are dropped (0.5 + 0.5
    // = 1), the new indentation is written, and the other two are kept.
    if (lineStart && skipped < levels && (c == '\t' || c == ' ')) {
      skipped += c == '\t' ? 1 : 0.5;
      continue;
    }
    // Tested before the indentation is written, so an empty line gets none.
    if (c == '\n') {
      lineStart = true;
    } else if (lineStart) {
      if (base::Error err = writeIndent()) return err;
      skipped = 0;
      lineStart = false;
    }
    if (base::Error err = w.Write(content.substr(i, 1))) return err;
  }
  // Two quotes here and the one below, shared with the plain form, close the block.
  if (description.IsBlockString) {
    if (base::Error err = w.Write(literal::LINETERMINATOR)) return err;
    if (base::Error err = writeIndent()) return err;
    for (int i = 0; i < 2; i++) {
      if (base::Error err = w.Write(literal::QUOTE)) return err;
    }
  }
  return w.Write(literal::QUOTE);
}

}  // namespace norq::ast
