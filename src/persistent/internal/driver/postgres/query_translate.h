// Pieces of the PostgreSQL driver's query translation (the driver's
// translateQuery, defined in query_translate.cpp) that stand on their own:
// the LIKE escaping of "$text" operands and the selection of day tables
// for date sharding.
//
// Thread-safety: pure functions; reentrant.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace norq::persistent::internal::driver::postgres {

// s with "\", "%" and "_" escaped by "\", so that LIKE takes it literally.
std::string escapeLike(std::string_view s);

// The day tables of base among the catalogue names, in catalogue order:
// base, one more character and an 8-digit day (YYYYMMDD) between the two
// days, both included.
std::vector<std::string> shardTables(const std::vector<std::string>& names, const std::string& base,
                                     const std::string& lowerDay, const std::string& upperDay);

}  // namespace norq::persistent::internal::driver::postgres
