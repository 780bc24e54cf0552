/*
 * Decides whether a record is left out, by searching the skip lists and then the allow lists for
 * its API, organisation and response code. The first decisive list ends the search, and with all
 * lists empty each record is kept.
 */
#include "analytics/analytics_filters.h"

#include <algorithm>

namespace norq::analytics {

NORQ_RECORD_INSTANCE(AnalyticsFilters)

namespace {

template <class T, class V>
bool Holds(const reflect::Slice<T>& list, const V& v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

// Skip lists win: an API named in both its allow list and its skip list is left out.
bool AnalyticsFilters::ShouldFilter(const AnalyticsRecord& record) const {
  const auto code = reflect::GoInt(record.ResponseCode);
  if (Holds(SkippedAPIIDs, record.APIID)) return true;
  if (Holds(SkippedOrgsIDs, record.OrgID)) return true;
  if (Holds(SkippedResponseCodes, code)) return true;
  if (!APIIDs.empty() && !Holds(APIIDs, record.APIID)) return true;
  if (!OrgsIDs.empty() && !Holds(OrgsIDs, record.OrgID)) return true;
  if (!ResponseCodes.empty() && !Holds(ResponseCodes, code)) return true;
  return false;
}

bool AnalyticsFilters::HasFilter() const {
  return !OrgsIDs.empty() || !APIIDs.empty() || !ResponseCodes.empty() || !SkippedOrgsIDs.empty() ||
         !SkippedAPIIDs.empty() || !SkippedResponseCodes.empty();
}

}  // namespace norq::analytics
