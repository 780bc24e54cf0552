// Policy: the data layer's policy record, stored in "vorl_policies". It
// has the fields, keys and tags of the gateway's policy record
// (gateway/user/policy.h) apart from post_expiry_action, which its JSON
// leaves out when empty. The document store uses it to name the policy
// collection; the SQL store reads its table into the gateway's record.
//
// EnableHTTPSignatureValidation has no bson name on purpose: stored
// documents hold it under the lower-cased field name.
//
// Thread-safety: a plain value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gateway/apidef/rate_limit_smoothing.h"
#include "gateway/user/access_definition.h"
#include "gateway/user/policy.h"
#include "persistent/model/object_id.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::models {

inline constexpr std::string_view kPolicyTable = "vorl_policies";

struct Policy {
  persistent::model::ObjectID MID;
  std::string ID;
  std::string Name;
  std::string OrgID;
  double Rate = 0;
  double Per = 0;
  int64_t QuotaMax = 0;
  int64_t QuotaRenewalRate = 0;
  double ThrottleInterval = 0;
  reflect::GoInt ThrottleRetryLimit = 0;
  reflect::GoInt MaxQueryDepth = 0;
  reflect::Map<std::string, gateway::user::AccessDefinition> AccessRights;
  bool HMACEnabled = false;
  bool EnableHTTPSignatureValidation = false;
  bool Active = false;
  bool IsInactive = false;
  reflect::Slice<std::string> Tags;
  int64_t KeyExpiresIn = 0;
  gateway::user::PostExpiryAction PostExpiryAction;
  int64_t PostExpiryGracePeriod = 0;
  gateway::user::PolicyPartitions Partitions;
  std::string LastUpdated;
  reflect::Map<std::string, reflect::Dynamic> MetaData;
  reflect::Map<std::string, gateway::user::GraphAccessDefinition> GraphQL;
  reflect::Ptr<gateway::apidef::RateLimitSmoothing> Smoothing;

  std::string TableName() const { return std::string(kPolicyTable); }
  persistent::model::ObjectID GetObjectID() const { return MID; }
  void SetObjectID(const persistent::model::ObjectID& id) { MID = id; }
};
NORQ_RECORD(
    Policy, "models", (MID, R"(bson:"_id,omitempty" json:"_id" velmar:"primaryKey;column:_id")"),
    (ID, R"(bson:"id,omitempty" json:"id")"), (Name, R"(bson:"name" json:"name")"),
    (OrgID, R"(bson:"org_id" json:"org_id")"), (Rate, R"(bson:"rate" json:"rate")"),
    (Per, R"(bson:"per" json:"per")"), (QuotaMax, R"(bson:"quota_max" json:"quota_max")"),
    (QuotaRenewalRate, R"(bson:"quota_renewal_rate" json:"quota_renewal_rate")"),
    (ThrottleInterval, R"(bson:"throttle_interval" json:"throttle_interval")"),
    (ThrottleRetryLimit, R"(bson:"throttle_retry_limit" json:"throttle_retry_limit")"),
    (MaxQueryDepth, R"(bson:"max_query_depth" json:"max_query_depth")"),
    (AccessRights, R"(bson:"access_rights" json:"access_rights")"),
    (HMACEnabled, R"(bson:"hmac_enabled" json:"hmac_enabled")"),
    (EnableHTTPSignatureValidation,
     R"(json:"enable_http_signature_validation" msg:"enable_http_signature_validation")"),
    (Active, R"(bson:"active" json:"active")"),
    (IsInactive, R"(bson:"is_inactive" json:"is_inactive")"), (Tags, R"(bson:"tags" json:"tags")"),
    (KeyExpiresIn, R"(bson:"key_expires_in" json:"key_expires_in")"),
    (PostExpiryAction, R"(bson:"post_expiry_action" json:"post_expiry_action,omitempty")"),
    (PostExpiryGracePeriod, R"(bson:"post_expiry_grace_period" json:"post_expiry_grace_period")"),
    (Partitions, R"(bson:"partitions" json:"partitions")"),
    (LastUpdated, R"(bson:"last_updated" json:"last_updated")"),
    (MetaData, R"(bson:"meta_data" json:"meta_data")"),
    (GraphQL, R"(bson:"graphql_access_rights" json:"graphql_access_rights")"),
    (Smoothing, R"(bson:"smoothing" json:"smoothing")"));

}  // namespace norq::models
