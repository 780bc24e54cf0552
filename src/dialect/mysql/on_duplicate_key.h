// MySQL's form of the ORM's ON CONFLICT clause: ON DUPLICATE KEY UPDATE.
//
// MySQL has no conflict target and no excluded pseudo-table: the target
// columns are dropped (any unique key conflicts), an assignment from the
// excluded row's column is written VALUES(col), also inside raw SQL
// expressions, and DO NOTHING becomes the no-op assignment of the first
// conflict column (or of the primary key) to itself. The clause's WHERE
// parts have no MySQL form and are left out.
//
// MySQL applies the assignments one after another, and a later one that
// names a column sees the value an earlier one gave it, where PostgreSQL
// reads every column as stored. So an assignment that reads another
// assigned column is written before that column's own assignment (an
// average over the hits before the hits are summed); assignments without
// such a reader keep their order.
//
// Thread-safety: plain functions.
#pragma once

#include <string>
#include <string_view>

#include "velmar/clause/expression.h"

namespace norq::dialect::mysql {

// The clause builder the dialect registers for "ON CONFLICT".
void BuildOnDuplicateKey(const velmar::clause::Clause& c, velmar::clause::Builder& b);

// Raw SQL with every excluded.col (outside literals) written VALUES(col).
std::string RewriteExcluded(std::string_view sql);

}  // namespace norq::dialect::mysql
