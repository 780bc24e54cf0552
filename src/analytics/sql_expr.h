// Expr: an SQL expression with bound values, the form in which the
// aggregate rows give their ON CONFLICT assignments to the ORM's conflict
// clause. The aggregate expressions bind no values.
//
// Thread-safety: a plain value.
#pragma once

#include <string>

#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::analytics {

struct Expr {
  std::string SQL;
  reflect::Slice<reflect::Dynamic> Vars;
};

}  // namespace norq::analytics
