// OrgData: one organisation, stored in "vorl_organisations"; HybridEnabled
// lets the organisation's gateways log in and push analytics.
//
// Thread-safety: a plain value.
#pragma once

#include <string>
#include <string_view>

#include "persistent/model/object_id.h"
#include "reflect/describe.h"

namespace norq::models {

inline constexpr std::string_view kOrgDataTable = "vorl_organisations";

struct OrgData {
  persistent::model::ObjectID Id;
  bool HybridEnabled = false;

  std::string TableName() const { return std::string(kOrgDataTable); }
  persistent::model::ObjectID GetObjectID() const { return Id; }
  void SetObjectID(const persistent::model::ObjectID& id) { Id = id; }
};
NORQ_RECORD(OrgData, "models",
            (Id, R"(json:"id" bson:"_id,omitempty" velmar:"primaryKey;column:_id")"),
            (HybridEnabled, R"(json:"hybrid_enabled" bson:"hybrid_enabled")"));
NORQ_RECORD_EXTERN(OrgData)

}  // namespace norq::models
