// The ORM's bind variables as the SQL client layer's arguments: what every
// step converts before it hands a statement to a pool.
//
// Thread-safety: a plain function.
#pragma once

#include <vector>

#include "base/error.h"
#include "sql/value.h"
#include "velmar/clause/value.h"

namespace norq::velmar {

// Converts each variable: nil and nil pointers to NULL, integers, floats,
// booleans, text, bytes and times to their own kind (named types by their
// underlying kind), a value with the database-value operation through it.
// Any other form fails as Go's database/sql does: "sql: converting
// argument $n type: unsupported type T, a kind".
base::Error ConvertToSQLArgs(const clause::List& vars, std::vector<sql::Value>* out);
// One variable.
base::Error ConvertToSQLArg(const clause::Value& v, sql::Value* out);

}  // namespace norq::velmar
