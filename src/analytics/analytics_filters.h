// AnalyticsFilters: the organisation, API and response-code allow and skip
// lists of a writer's common settings (their JSON keys are the setting
// keys).
//
// Thread-safety: a plain value, taken by copy.
#pragma once

#include <string>

#include "analytics/analytics_record.h"
#include "reflect/describe.h"

namespace norq::analytics {

struct AnalyticsFilters {
  reflect::Slice<std::string> OrgsIDs;
  reflect::Slice<std::string> APIIDs;
  reflect::Slice<reflect::GoInt> ResponseCodes;
  reflect::Slice<std::string> SkippedOrgsIDs;
  reflect::Slice<std::string> SkippedAPIIDs;
  reflect::Slice<reflect::GoInt> SkippedResponseCodes;

  // True when the record is to be left out: a skip list holds its value,
  // or an allow list that is not empty does not.
  bool ShouldFilter(const AnalyticsRecord& record) const;
  // True when at least one list is not empty.
  bool HasFilter() const;
};
NORQ_RECORD(AnalyticsFilters, "analytics", (OrgsIDs, R"(json:"org_ids")"),
            (APIIDs, R"(json:"api_ids")"), (ResponseCodes, R"(json:"response_codes")"),
            (SkippedOrgsIDs, R"(json:"skip_org_ids")"), (SkippedAPIIDs, R"(json:"skip_api_ids")"),
            (SkippedResponseCodes, R"(json:"skip_response_codes")"));
NORQ_RECORD_EXTERN(AnalyticsFilters)

}  // namespace norq::analytics
