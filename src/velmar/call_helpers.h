// Helpers shared by the handle's chainable and finishing calls and its
// associations: the word splitting of column expressions, Go's %v of any
// values for messages, the building of raw SQL into a statement, and the
// test for list types.
//
// Thread-safety: plain functions; BuildRaw writes only the given statement.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "velmar/clause/value.h"

namespace norq::velmar {

class Statement;

// Cuts s at every character that cannot be part of a column expression's
// name (letters, digits and . * _ $ @ can): "count(*)" gives count and *.
std::vector<std::string> SplitWords(std::string_view s);
// Whether t is a slice or an array type (false for null).
bool IsList(const reflect::TypeInfo* t);
// Go's %v of an interface{} value and of a []interface{}.
std::string FormatAny(const clause::Value& v);
std::string FormatAnyList(const clause::List& list);
// Empties the statement's SQL and builds sql into it: named parameters when
// the text holds "@" anywhere, else positional.
void BuildRaw(Statement& stmt, const std::string& sql, const clause::List& values);

}  // namespace norq::velmar
