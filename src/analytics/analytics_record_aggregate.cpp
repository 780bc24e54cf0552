/*
 * Instantiates here, once, what the header declares extern for its three aggregate record types.
 */
#include "analytics/analytics_record_aggregate.h"

namespace norq::analytics {

NORQ_RECORD_INSTANCE(TimeID)
NORQ_RECORD_INSTANCE(AggregateFieldList)
NORQ_RECORD_INSTANCE(AnalyticsRecordAggregate)

NORQ_RECORD_SPECIAL_MEMBERS_DEFAULT(AnalyticsRecordAggregate);

}  // namespace norq::analytics
