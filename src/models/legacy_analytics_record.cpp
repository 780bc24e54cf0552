/*
 * Names each legacy record once in NORQ_RECORD_INSTANCE, pairing with the NORQ_RECORD_EXTERN lines
 * in the header.
 */
#include "models/legacy_analytics_record.h"

namespace norq::models {

NORQ_RECORD_INSTANCE(Country)
NORQ_RECORD_INSTANCE(City)
NORQ_RECORD_INSTANCE(Location)
NORQ_RECORD_INSTANCE(GeoData)
NORQ_RECORD_INSTANCE(NetworkStats)
NORQ_RECORD_INSTANCE(Latency)
NORQ_RECORD_INSTANCE(LegacyAnalyticsRecord)

}  // namespace norq::models
