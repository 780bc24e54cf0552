// The kinds of type that GraphQL introspection reports, and two tables
// between a kind and its name, built when the library starts and never
// changed. Nothing in the library reads them; they serve callers that
// write or read introspection results.
//
// These are Go's __TypeKind, ___TypeKindMap and ___TypeKindValue without
// their leading underscores, since C++ reserves every name that holds a
// double underscore. The numbering is the introspection package's own
// (LIST is 1), not the order of the GraphQL specification.
//
// Thread-safety: read-only after start-up; safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>

namespace norq::ast::introspection {

// An introspection type kind, 0 to 7.
enum TypeKind : int64_t {};

// Kind to name: 0 "SCALAR" to 7 "INPUT_OBJECT".
extern const std::map<TypeKind, std::string_view> TypeKindMap;
// Name to kind: the same eight pairs.
extern const std::map<std::string_view, TypeKind, std::less<>> TypeKindValue;

}  // namespace norq::ast::introspection
