/*
 * Turns the numbers of the kind enumerations into text and tells abstract type definitions from
 * the other node kinds. Each String overload hands its table of names, the number its enumeration
 * starts at and a type name to one shared template, which does the lookup or builds the fallback
 * text. The tables are constants indexed by the distance from that start. Table order, table
 * length and starting number therefore have to change together with the enumerators in the header.
 */
#include "ast/kinds.h"

#include <array>
#include <string_view>

namespace norq::ast {
namespace {

// N is deduced from the table, so the accepted range, first to first + N - 1, follows the table's
// length. The enumerations are unscoped, which lets their values convert to int64_t at the call
// without a cast.
template <size_t N>
std::string Name(const std::array<std::string_view, N>& names, int64_t first, int64_t v,
                 std::string_view type) {
  // Both bounds are tested before the subtraction, so a negative number never becomes an index.
  // For node kinds first is 22 and N is 29: 43 reads entry 21, while 51 is not below 22 + 29 and
  // goes to the fallback.
  if (v >= first && v < first + static_cast<int64_t>(N)) return std::string(names[v - first]);
  return std::string(type) + "(" + std::to_string(v) + ")";
}

constexpr std::array<std::string_view, 4> kOperationTypes = {
    "OperationTypeUnknown", "OperationTypeQuery", "OperationTypeMutation",
    "OperationTypeSubscription"};
constexpr std::array<std::string_view, 10> kValueKinds = {
    "ValueKindUnknown", "ValueKindString",   "ValueKindBoolean", "ValueKindInteger",
    "ValueKindFloat",   "ValueKindVariable", "ValueKindNull",    "ValueKindList",
    "ValueKindObject",  "ValueKindEnum"};
constexpr std::array<std::string_view, 4> kTypeKinds = {"TypeKindUnknown", "TypeKindNamed",
                                                        "TypeKindList", "TypeKindNonNull"};
constexpr std::array<std::string_view, 4> kSelectionKinds = {
    "SelectionKindUnknown", "SelectionKindField", "SelectionKindFragmentSpread",
    "SelectionKindInlineFragment"};
// Entry i names the enumerator numbered 22 + i, so a new kind needs its name at the same position
// here and a larger size. Fewer names than the size still compile, and the entries left over are
// empty texts.
constexpr std::array<std::string_view, 29> kNodeKinds = {"NodeKindUnknown",
                                                         "NodeKindSchemaDefinition",
                                                         "NodeKindSchemaExtension",
                                                         "NodeKindObjectTypeDefinition",
                                                         "NodeKindObjectTypeExtension",
                                                         "NodeKindInterfaceTypeDefinition",
                                                         "NodeKindInterfaceTypeExtension",
                                                         "NodeKindUnionTypeDefinition",
                                                         "NodeKindUnionTypeExtension",
                                                         "NodeKindUnionMemberType",
                                                         "NodeKindEnumTypeDefinition",
                                                         "NodeKindEnumValueDefinition",
                                                         "NodeKindEnumTypeExtension",
                                                         "NodeKindInputObjectTypeDefinition",
                                                         "NodeKindInputValueDefinition",
                                                         "NodeKindInputObjectTypeExtension",
                                                         "NodeKindScalarTypeDefinition",
                                                         "NodeKindScalarTypeExtension",
                                                         "NodeKindDirectiveDefinition",
                                                         "NodeKindOperationDefinition",
                                                         "NodeKindSelectionSet",
                                                         "NodeKindField",
                                                         "NodeKindFieldDefinition",
                                                         "NodeKindFragmentSpread",
                                                         "NodeKindInlineFragment",
                                                         "NodeKindFragmentDefinition",
                                                         "NodeKindArgument",
                                                         "NodeKindDirective",
                                                         "NodeKindVariableDefinition"};
constexpr std::array<std::string_view, 3> kPathKinds = {"UnknownPathKind", "ArrayIndex",
                                                        "FieldName"};

}  // namespace

std::string String(OperationType v) { return Name(kOperationTypes, 0, v, "OperationType"); }
// The start has to equal ValueKindUnknown, or the names shift: with 4, ValueKindString (5) reads
// entry 1.
std::string String(ValueKind v) { return Name(kValueKinds, 4, v, "ValueKind"); }
std::string String(TypeKind v) { return Name(kTypeKinds, 14, v, "TypeKind"); }
std::string String(SelectionKind v) { return Name(kSelectionKinds, 18, v, "SelectionKind"); }
std::string String(NodeKind v) { return Name(kNodeKinds, 22, v, "NodeKind"); }
std::string String(PathKind v) { return Name(kPathKinds, 0, v, "PathKind"); }

// The extension kinds of interfaces and unions give false.
bool IsAbstractType(NodeKind kind) {
  return kind == NodeKindInterfaceTypeDefinition || kind == NodeKindUnionTypeDefinition;
}

}  // namespace norq::ast
