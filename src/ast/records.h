// The records of every node kind that a Document holds, and the small
// records they are made of. Records refer to each other by ref (an index
// into a list of the same document, -1 for none) and to names and texts by
// ByteSliceReference ranges of the document's input.
//
// Copying a record copies its ref lists (RefList), so no two records ever
// write into one list by accident.
//
// Thread-safety: plain values; a document and its records are used by one
// task at a time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/directive_location.h"
#include "ast/kinds.h"
#include "ast/position.h"
#include "ast/ref_list.h"

namespace norq::ast {

// The records here take a Document only by reference, so this declaration is enough and the header
// doesn't need the class itself.
class Document;

// The byte range [Start, End) of a document's input.
struct ByteSliceReference {
  // Start is the first byte and End is one past the last, so 3 and 7 cover bytes 3, 4, 5 and 6.
  // The default 0 and 0 is an empty range.
  uint32_t Start = 0;
  uint32_t End = 0;
  // Unsigned arithmetic: End must not be below Start, or the result wraps to a huge length.
  uint32_t Length() const { return End - Start; }
  // Compares positions, not text. The same name written at two places in the input gives two
  // unequal ranges, so names are compared by their bytes instead.
  friend bool operator==(const ByteSliceReference&, const ByteSliceReference&) = default;
};

// Kind selects the record list and Ref the entry in it, so a Ref says nothing without its Kind.
// Equality compares both.
struct Node {
  NodeKind Kind = NodeKindUnknown;
  int64_t Ref = -1;

  // The node's name in document (empty for kinds without one), a view.
  std::string_view NameBytes(const Document& document) const;
  std::string_view NameString(const Document& document) const { return NameBytes(document); }
  friend bool operator==(const Node&, const Node&) = default;
};

// Equal to a default-constructed Node, so comparing with it also detects a node that was never
// set.
inline constexpr Node InvalidNode{NodeKindUnknown, -1};

// Holds refs only, which is why the lookups by name need the document: the names are reached
// through the directive records and the input.
struct DirectiveList {
  RefList Refs;

  // Whether a directive of the list, held in document, has that name.
  bool HasDirectiveByName(const Document& document, std::string_view name) const;
  // Removes the first entry whose directive has that name.
  void RemoveDirectiveByName(const Document& document, std::string_view name);
};

// A tagged ref: Kind tells what Ref refers to, so the two must be set together.
struct Value {
  ValueKind Kind = static_cast<ValueKind>(0);
  // The default is 0, not -1, so an unset Value can't be told from one that refers to entry 0 by
  // its Ref.
  int64_t Ref = 0;
  // The type is written with its namespace because the member has the same name and hides it
  // inside the struct. Other records here do the same wherever a member is named after its type.
  ast::Position Position;
};

// IsDefined decides whether the rest counts. A default-constructed Value looks like a ref to entry
// 0, so test the flag before reading it.
struct DefaultValue {
  bool IsDefined = false;
  Position Equals;
  ast::Value Value;
};

// IsDefined tells a missing description from one that is present but empty; both can have an empty
// Content range.
struct Description {
  bool IsDefined = false;
  bool IsBlockString = false;
  ByteSliceReference Content;
  ast::Position Position;
};

struct Type {
  ast::TypeKind TypeKind = static_cast<ast::TypeKind>(0);
  ByteSliceReference Name;
  ast::Position Position;
  ast::Position Open;
  ast::Position Close;
  ast::Position Bang;
  // Ref of another Type record in the same document. The default -1 ends the chain, so code that
  // unwraps a type stops there.
  int64_t OfType = -1;
};

struct RootOperationTypeDefinitionList {
  Position LBrace;
  RefList Refs;
  Position RBrace;
};

// HasDirectives is stored apart from the list and nothing here derives it. Code that fills
// Directives must set the flag too, and the same holds for the other Has... flags in this header.
struct SchemaDefinition {
  Position SchemaLiteral;
  bool HasDirectives = false;
  DirectiveList Directives;
  RootOperationTypeDefinitionList RootOperationTypeDefinitions;

  // Appends the refs at the end in the order given, without looking for ones already listed. It
  // changes only the ref list; the brace positions stay as they were.
  void AddRootOperationTypeDefinitionRefs(std::initializer_list<int64_t> refs) {
    RootOperationTypeDefinitions.Refs.insert(RootOperationTypeDefinitions.Refs.end(), refs);
  }
};

// Inherits the fields of the definition, so code taking a SchemaDefinition also accepts an
// extension. Copying one into a plain SchemaDefinition drops ExtendLiteral. The other extension
// records are built the same way.
struct SchemaExtension : SchemaDefinition {
  Position ExtendLiteral;
};

struct RootOperationTypeDefinition {
  ast::OperationType OperationType = OperationTypeUnknown;
  Position Colon;
  // The type is stored inline, while variable, field and input value definitions hold a ref to a
  // Type record.
  Type NamedType;
};

struct VariableDefinitionList {
  Position LPAREN;
  RefList Refs;
  Position RPAREN;
};

struct OperationDefinition {
  ast::OperationType OperationType = OperationTypeUnknown;
  Position OperationTypeLiteral;
  ByteSliceReference Name;
  bool HasVariableDefinitions = false;
  VariableDefinitionList VariableDefinitions;
  bool HasDirectives = false;
  DirectiveList Directives;
  // 0 is also the ref of the first selection set, so this default doesn't mean "none".
  // HasSelections must be checked before the ref is followed; the same goes for fields and
  // fragments.
  int64_t SelectionSet = 0;
  bool HasSelections = false;
};

// The variable itself is kept as an inline Value, whereas its type is a ref to a separate record.
struct VariableDefinition {
  Value VariableValue;
  Position Colon;
  // The default 0 is a usable index, so Type has to be set before the record is read.
  int64_t Type = 0;
  ast::DefaultValue DefaultValue;
  bool HasDirectives = false;
  DirectiveList Directives;
};

struct SelectionSet {
  Position LBrace;
  Position RBrace;
  // These refs index Selection records, not fields or fragments, and their order is the order of
  // the selections. Reaching a field takes two steps: from this list to the Selection, then
  // through its Kind and Ref to the Field.
  RefList SelectionRefs;
};

// Kind says which kind of record Ref points to; with the default SelectionKindUnknown the Ref has
// no meaning.
struct Selection {
  SelectionKind Kind = SelectionKindUnknown;
  int64_t Ref = 0;
};

// IsDefined is separate from the range because a default Name is simply the empty range at 0.
struct Alias {
  bool IsDefined = false;
  ByteSliceReference Name;
  Position Colon;
};

struct ArgumentList {
  Position LPAREN;
  RefList Refs;
  Position RPAREN;
};

struct Field {
  ast::Alias Alias;
  ByteSliceReference Name;
  bool HasArguments = false;
  ArgumentList Arguments;
  bool HasDirectives = false;
  DirectiveList Directives;
  int64_t SelectionSet = 0;
  bool HasSelections = false;
  ast::Position Position;
};

struct Argument {
  ByteSliceReference Name;
  ast::Position Colon;
  ast::Value Value;
  ast::Position Position;
  // Owned text, unlike the names held as input ranges, so it can be set without appending to the
  // input. An unset optional and an empty string are different states; the same applies to
  // PrintAfterValue.
  std::optional<std::string> PrintBeforeValue;
  std::optional<std::string> PrintAfterValue;
};

struct TypeCondition {
  Position On;
  // Here -1 marks a missing type condition, as an inline fragment may have, so check it before
  // using the ref.
  int64_t Type = -1;
};

struct FragmentDefinition {
  Position FragmentLiteral;
  ByteSliceReference Name;
  ast::TypeCondition TypeCondition;
  bool HasDirectives = false;
  DirectiveList Directives;
  int64_t SelectionSet = 0;
  bool HasSelections = false;
};

struct FragmentSpread {
  Position Spread;
  ByteSliceReference FragmentName;
  bool HasDirectives = false;
  DirectiveList Directives;
};

struct InlineFragment {
  Position Spread;
  ast::TypeCondition TypeCondition;
  bool HasDirectives = false;
  DirectiveList Directives;
  int64_t SelectionSet = 0;
  bool HasSelections = false;
};

struct Directive {
  Position At;
  ByteSliceReference Name;
  bool HasArguments = false;
  ArgumentList Arguments;
};

struct InputValueDefinitionList {
  Position LPAREN;
  RefList Refs;
  Position RPAREN;
};

struct Repeatable {
  bool IsRepeatable = false;
  ast::Position Position;
};

struct DirectiveDefinition {
  ast::Description Description;
  Position DirectiveLiteral;
  Position At;
  ByteSliceReference Name;
  bool HasArgumentsDefinitions = false;
  InputValueDefinitionList ArgumentsDefinition;
  Position On;
  ast::DirectiveLocations DirectiveLocations;
  ast::Repeatable Repeatable;
};

// Carries no flag of its own. For ImplementsInterfaces an empty Refs is the sign that there are
// none, while a union keeps HasUnionMemberTypes next to its list.
struct TypeList {
  RefList Refs;
};

struct FieldDefinitionList {
  Position LBRACE;
  RefList Refs;
  Position RBRACE;
};

struct ObjectTypeDefinition {
  ast::Description Description;
  Position TypeLiteral;
  ByteSliceReference Name;
  TypeList ImplementsInterfaces;
  bool HasDirectives = false;
  DirectiveList Directives;
  bool HasFieldDefinitions = false;
  FieldDefinitionList FieldsDefinition;
};

struct ObjectTypeExtension : ObjectTypeDefinition {
  Position ExtendLiteral;
};

struct InterfaceTypeDefinition {
  ast::Description Description;
  Position InterfaceLiteral;
  ByteSliceReference Name;
  TypeList ImplementsInterfaces;
  bool HasDirectives = false;
  DirectiveList Directives;
  bool HasFieldDefinitions = false;
  FieldDefinitionList FieldsDefinition;
};

struct InterfaceTypeExtension : InterfaceTypeDefinition {
  Position ExtendLiteral;
};

struct FieldDefinition {
  ast::Description Description;
  ByteSliceReference Name;
  bool HasArgumentsDefinitions = false;
  InputValueDefinitionList ArgumentsDefinition;
  Position Colon;
  int64_t Type = 0;
  bool HasDirectives = false;
  DirectiveList Directives;
};

struct InputValueDefinition {
  ast::Description Description;
  ByteSliceReference Name;
  Position Colon;
  int64_t Type = 0;
  ast::DefaultValue DefaultValue;
  bool HasDirectives = false;
  DirectiveList Directives;
};

struct InputObjectTypeDefinition {
  ast::Description Description;
  Position InputLiteral;
  ByteSliceReference Name;
  bool HasDirectives = false;
  DirectiveList Directives;
  bool HasInputFieldsDefinition = false;
  InputValueDefinitionList InputFieldsDefinition;
};

struct InputObjectTypeExtension : InputObjectTypeDefinition {
  Position ExtendLiteral;
};

struct UnionTypeDefinition {
  ast::Description Description;
  Position UnionLiteral;
  ByteSliceReference Name;
  bool HasDirectives = false;
  DirectiveList Directives;
  Position Equals;
  bool HasUnionMemberTypes = false;
  TypeList UnionMemberTypes;
  bool HasFieldDefinitions = false;
  FieldDefinitionList FieldsDefinition;
};

struct UnionTypeExtension : UnionTypeDefinition {
  Position ExtendLiteral;
};

struct ScalarTypeDefinition {
  ast::Description Description;
  Position ScalarLiteral;
  ByteSliceReference Name;
  bool HasDirectives = false;
  DirectiveList Directives;
};

struct ScalarTypeExtension : ScalarTypeDefinition {
  Position ExtendLiteral;
};

struct EnumValueDefinitionList {
  Position LBRACE;
  RefList Refs;
  Position RBRACE;
};

struct EnumTypeDefinition {
  ast::Description Description;
  Position EnumLiteral;
  ByteSliceReference Name;
  bool HasDirectives = false;
  DirectiveList Directives;
  // Must agree with the ref list below it: the enum queries report this flag and don't look at the
  // list.
  bool HasEnumValuesDefinition = false;
  EnumValueDefinitionList EnumValuesDefinition;
};

struct EnumTypeExtension : EnumTypeDefinition {
  Position ExtendLiteral;
};

struct EnumValueDefinition {
  ast::Description Description;
  // The name of the value as a range of the input, not a ref to an EnumValue record.
  ByteSliceReference EnumValue;
  bool HasDirectives = false;
  DirectiveList Directives;
};

struct StringValue {
  bool BlockString = false;
  ByteSliceReference Content;
};

// The number stays as text in Raw and isn't converted, so its size isn't limited by an integer
// type here. The sign is recorded in Negative as well.
struct IntValue {
  bool Negative = false;
  Position NegativeSign;
  ByteSliceReference Raw;
};

struct FloatValue {
  bool Negative = false;
  Position NegativeSign;
  ByteSliceReference Raw;
};

struct VariableValue {
  Position Dollar;
  ByteSliceReference Name;
};

struct EnumValue {
  ByteSliceReference Name;
};

struct ListValue {
  Position LBRACK;
  // Refs to the elements in order; a list without elements is an empty Refs.
  RefList Refs;
  Position RBRACK;
};

struct ObjectValue {
  Position LBRACE;
  RefList Refs;
  Position RBRACE;
};

// One name and value pair of an ObjectValue. The value is inline, so a nested object is reached
// through Value.Kind and Value.Ref.
struct ObjectField {
  ByteSliceReference Name;
  ast::Position Colon;
  ast::Value Value;
  ast::Position Position;
};

using BooleanValue = bool;

}  // namespace norq::ast
