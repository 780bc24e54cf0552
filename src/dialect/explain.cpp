/*
 * Converts statement variables one for one; a form without a described value still takes a slot,
 * so positions keep matching the placeholders.
 */
#include "dialect/explain.h"

namespace norq::dialect {

std::vector<reflect::Dynamic> ExplainValues(const velmar::clause::List& vars) {
  std::vector<reflect::Dynamic> out;
  out.reserve(vars.size());
  for (const auto& v : vars) {
    const reflect::Dynamic* d = v.AsDynamic();
    out.push_back(d != nullptr ? *d : reflect::Dynamic());
  }
  return out;
}

}  // namespace norq::dialect
