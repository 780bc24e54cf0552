/*
 * Fills two ordered maps with the same pairs in opposite directions, so a change to one must be
 * made in the other.
 */
#include "ast/introspection_type_kinds.h"

namespace norq::ast::introspection {

const std::map<TypeKind, std::string_view> TypeKindMap = {
    {TypeKind(0), "SCALAR"}, {TypeKind(1), "LIST"},         {TypeKind(2), "NON_NULL"},
    {TypeKind(3), "OBJECT"}, {TypeKind(4), "ENUM"},         {TypeKind(5), "INTERFACE"},
    {TypeKind(6), "UNION"},  {TypeKind(7), "INPUT_OBJECT"},
};

// The transparent comparator lets callers search with any string type that compares with a view.
const std::map<std::string_view, TypeKind, std::less<>> TypeKindValue = {
    {"SCALAR", TypeKind(0)}, {"LIST", TypeKind(1)},         {"NON_NULL", TypeKind(2)},
    {"OBJECT", TypeKind(3)}, {"ENUM", TypeKind(4)},         {"INTERFACE", TypeKind(5)},
    {"UNION", TypeKind(6)},  {"INPUT_OBJECT", TypeKind(7)},
};

}  // namespace norq::ast::introspection
