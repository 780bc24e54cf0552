// The kind enumerations of the GraphQL document library and their texts.
//
// OperationType, ValueKind, TypeKind, SelectionKind and NodeKind share one
// numbering in which their ranges do not overlap (0-3, 4-13, 14-17, 18-21,
// 22-50), so a number printed in a log line names one kind unambiguously;
// PathKind is numbered apart. String gives the constant's name, or the type
// name with the number in brackets ("NodeKind(51)") for any other number.
//
// Thread-safety: plain values and pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace norq::ast {

enum OperationType : int64_t {
  OperationTypeUnknown = 0,
  OperationTypeQuery = 1,
  OperationTypeMutation = 2,
  OperationTypeSubscription = 3,
};

enum ValueKind : int64_t {
  ValueKindUnknown = 4,
  ValueKindString,
  ValueKindBoolean,
  ValueKindInteger,
  ValueKindFloat,
  ValueKindVariable,
  ValueKindNull,
  ValueKindList,
  ValueKindObject,
  ValueKindEnum,
};

enum TypeKind : int64_t {
  TypeKindUnknown = 14,
  TypeKindNamed,
  TypeKindList,
  TypeKindNonNull,
};

enum SelectionKind : int64_t {
  SelectionKindUnknown = 18,
  SelectionKindField,
  SelectionKindFragmentSpread,
  SelectionKindInlineFragment,
};

enum NodeKind : int64_t {
  NodeKindUnknown = 22,
  NodeKindSchemaDefinition,
  NodeKindSchemaExtension,
  NodeKindObjectTypeDefinition,
  NodeKindObjectTypeExtension,
  NodeKindInterfaceTypeDefinition,
  NodeKindInterfaceTypeExtension,
  NodeKindUnionTypeDefinition,
  NodeKindUnionTypeExtension,
  NodeKindUnionMemberType,
  NodeKindEnumTypeDefinition,
  NodeKindEnumValueDefinition,
  NodeKindEnumTypeExtension,
  NodeKindInputObjectTypeDefinition,
  NodeKindInputValueDefinition,
  NodeKindInputObjectTypeExtension,
  NodeKindScalarTypeDefinition,
  NodeKindScalarTypeExtension,
  NodeKindDirectiveDefinition,
  NodeKindOperationDefinition,
  NodeKindSelectionSet,
  NodeKindField,
  NodeKindFieldDefinition,
  NodeKindFragmentSpread,
  NodeKindInlineFragment,
  NodeKindFragmentDefinition,
  NodeKindArgument,
  NodeKindDirective,
  NodeKindVariableDefinition,
};

enum PathKind : int64_t {
  UnknownPathKind = 0,
  ArrayIndex = 1,
  FieldName = 2,
};

std::string String(OperationType v);
std::string String(ValueKind v);
std::string String(TypeKind v);
std::string String(SelectionKind v);
std::string String(NodeKind v);
std::string String(PathKind v);

// True for the abstract type definitions (interfaces and unions).
bool IsAbstractType(NodeKind kind);

}  // namespace norq::ast
