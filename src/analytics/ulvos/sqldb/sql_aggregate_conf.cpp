/*
 * Holds the NORQ_RECORD_INSTANCE that pairs with the header's NORQ_RECORD_EXTERN.
 */
#include "analytics/ulvos/sqldb/sql_aggregate_conf.h"

namespace norq::analytics::ulvos::sqldb {

NORQ_RECORD_INSTANCE(SQLAggregateUlvoConf)

}  // namespace norq::analytics::ulvos::sqldb
