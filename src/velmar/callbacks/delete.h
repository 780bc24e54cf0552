// The delete step: DELETE FROM ... WHERE with an IN condition on the
// primary keys of the records being deleted, the guard that refuses a
// delete without a WHERE clause, and the deletion of the selected
// has-one, has-many and join-table rows before the records themselves.
//
// Thread-safety: each runs on the instance of one call.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "velmar/clause/value.h"
#include "velmar/schema/relationship.h"

namespace norq::velmar {
class DB;
}  // namespace norq::velmar

namespace norq::velmar::steps {

// "velmar:delete".
void Delete(DB& db);
// "velmar:delete_before_associations".
void DeleteBeforeAssociations(DB& db);

// The two sides of an IN over key columns: one column and the rows' single
// values, or the list of columns (each qualified with table) and the rows
// as tuples.
std::pair<clause::Value, clause::List> KeyOperands(const std::string& table,
                                                   const std::vector<std::string>& columns,
                                                   const schema::KeyRows& rows);

}  // namespace norq::velmar::steps
