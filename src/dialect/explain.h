// The variables of an ORM statement as the logger's values, for the
// dialects' Explain.
//
// Thread-safety: a plain function.
#pragma once

#include <vector>

#include "reflect/dynamic.h"
#include "velmar/clause/value.h"

namespace norq::dialect {

// Each variable's described value; any other form (an expression, a column)
// as the nil value.
std::vector<reflect::Dynamic> ExplainValues(const velmar::clause::List& vars);

}  // namespace norq::dialect
