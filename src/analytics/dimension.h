// Dimension: one entry of an aggregate's flattened form (dimension name,
// dimension value and the aggregate's own counter), the unit of the SQL
// aggregate rows.
//
// Thread-safety: a plain value; Counter points into the aggregate, which
// must outlive the entry.
#pragma once

#include <string>

#include "analytics/counter.h"

namespace norq::analytics {

struct Dimension {
  std::string Name;
  std::string Value;
  analytics::Counter* Counter = nullptr;
};

}  // namespace norq::analytics
