/*
 * Instantiates the record declared for the SQL aggregate settings type.
 */
#include "analytics/ulvos/sql_aggregate_conf.h"

namespace norq::analytics::ulvos {

NORQ_RECORD_INSTANCE(SQLAggregateUlvoConf)

}  // namespace norq::analytics::ulvos
