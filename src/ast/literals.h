// The shared literal byte strings of the GraphQL document library: the
// punctuation and words that printing writes and that readers return as
// views. They are read-only.
//
// Thread-safety: constants, safe from any thread.
#pragma once

#include <string_view>

namespace norq::ast::literal {

// These constants view string literals, which live as long as the program, so a view of one can be
// returned or stored without copying or freeing. Being inline, they can be defined in a header
// that many source files include.
inline constexpr std::string_view COLON = ":";
inline constexpr std::string_view BANG = "!";
inline constexpr std::string_view LINETERMINATOR = "\n";
inline constexpr std::string_view SPACE = " ";
inline constexpr std::string_view QUOTE = "\"";
inline constexpr std::string_view COMMA = ",";
inline constexpr std::string_view AT = "@";
inline constexpr std::string_view DOLLAR = "$";
inline constexpr std::string_view SUB = "-";
inline constexpr std::string_view LPAREN = "(";
inline constexpr std::string_view RPAREN = ")";
inline constexpr std::string_view LBRACE = "{";
inline constexpr std::string_view RBRACE = "}";
inline constexpr std::string_view LBRACK = "[";
inline constexpr std::string_view RBRACK = "]";
// Names are case-sensitive in GraphQL: this is the built-in scalar type, not a keyword.
inline constexpr std::string_view STRING = "String";
// The meta field that GraphQL offers on composite types without a definition in the schema.
inline constexpr std::string_view TYPENAME = "__typename";
inline constexpr std::string_view QUERY = "query";
inline constexpr std::string_view MUTATION = "mutation";
inline constexpr std::string_view SUBSCRIPTION = "subscription";
// The underscore keeps this name clear of the standard NULL macro; TRUE_ and FALSE_ likewise avoid
// macros that some platform headers define.
inline constexpr std::string_view NULL_ = "null";
inline constexpr std::string_view TRUE_ = "true";
inline constexpr std::string_view FALSE_ = "false";

// Directive locations are written in upper case, so this is a different text from the keyword
// QUERY, which is "query"; comparisons by bytes do not match the two. NodeKindNameBytes returns
// many of these constants as the text for a node's kind.
inline constexpr std::string_view LocationQuery = "QUERY";
inline constexpr std::string_view LocationMutation = "MUTATION";
inline constexpr std::string_view LocationSubscription = "SUBSCRIPTION";
inline constexpr std::string_view LocationField = "FIELD";
inline constexpr std::string_view LocationFragmentDefinition = "FRAGMENT_DEFINITION";
inline constexpr std::string_view LocationFragmentSpread = "FRAGMENT_SPREAD";
inline constexpr std::string_view LocationInlineFragment = "INLINE_FRAGMENT";
inline constexpr std::string_view LocationVariableDefinition = "VARIABLE_DEFINITION";
inline constexpr std::string_view LocationSchema = "SCHEMA";
inline constexpr std::string_view LocationScalar = "SCALAR";
inline constexpr std::string_view LocationObject = "OBJECT";
inline constexpr std::string_view LocationFieldDefinition = "FIELD_DEFINITION";
inline constexpr std::string_view LocationArgumentDefinition = "ARGUMENT_DEFINITION";
inline constexpr std::string_view LocationInterface = "INTERFACE";
inline constexpr std::string_view LocationUnion = "UNION";
inline constexpr std::string_view LocationEnum = "ENUM";
inline constexpr std::string_view LocationEnumValue = "ENUM_VALUE";
inline constexpr std::string_view LocationInputObject = "INPUT_OBJECT";
inline constexpr std::string_view LocationInputFieldDefinition = "INPUT_FIELD_DEFINITION";

}  // namespace norq::ast::literal
