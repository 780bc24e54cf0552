/*
 * Holds the NORQ_RECORD_INSTANCE lines for the geographic record types.
 */
#include "analytics/geo_data.h"

namespace norq::analytics {

NORQ_RECORD_INSTANCE(Country)
NORQ_RECORD_INSTANCE(City)
NORQ_RECORD_INSTANCE(Location)
NORQ_RECORD_INSTANCE(GeoData)

}  // namespace norq::analytics
