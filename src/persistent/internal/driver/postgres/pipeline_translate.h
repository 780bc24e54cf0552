// The aggregation pipeline of the PostgreSQL driver folded into one SELECT:
// "$match" stages into one WHERE text, "$group" into GROUP BY and the
// accumulators of the select list, "$sort", "$limit", "$skip" and
// "$project". Every name written into the text passes the identifier rule
// and every value is bound as a "?" argument.
//
// Thread-safety: pure functions; reentrant.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "persistent/model/dbm.h"
#include "reflect/dynamic.h"

namespace norq::persistent::internal::driver::postgres {

// The statement for the pipeline on tableName, with its arguments in the
// order of their placeholders (those of the select list, then those of
// the WHERE text in "$match" order). Runs nothing.
base::Error translateAggregationPipeline(const std::string& tableName,
                                         const std::vector<model::DBM>& pipeline,
                                         std::string* query, std::vector<reflect::Dynamic>* args);

// The condition of one "$match" filter (empty when there is nothing to
// test) and its arguments. "$sort", "$skip", "$limit", "$or" and "$and"
// are ignored; a nested document holds "$lt", "$lte", "$gt", "$gte",
// "$ne" or "$in" (a list of free values); any other value is an equality.
// The key "_id" tests the id column, as in query filters.
// Fails only for a column name that breaks the identifier rule.
base::Error buildWhereClause(const model::DBM& filter, std::string* condition,
                             std::vector<reflect::Dynamic>* args);

}  // namespace norq::persistent::internal::driver::postgres
