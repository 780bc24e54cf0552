// Policy: a reusable bundle of limits and access rights that keys apply;
// gateways fetch the active policies of their organisation. PolicyPartitions
// says which parts of a policy apply when a key holds several.
//
// The JSON form is what gateways receive; the document form is what a Go
// control plane stored (keys as the JSON keys, the identity under "_id");
// the row form follows the ORM's column conventions, with the identity in
// the primary-key column "_id".
//
// Thread-safety: plain values. APILimit shares the policy's smoothing
// record with the limit it makes.
#pragma once

#include <cstdint>
#include <string>

#include "gateway/apidef/rate_limit_smoothing.h"
#include "gateway/user/access_definition.h"
#include "gateway/user/rate_limit.h"
#include "persistent/model/object_id.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::gateway::user {

// What a gateway does with a key once it expires; carried as written.
struct PostExpiryAction : std::string {
  using std::string::string;
};
NORQ_NAMED(PostExpiryAction, "user", "PostExpiryAction");

struct PolicyPartitions {
  bool Quota = false;
  bool RateLimit = false;
  bool Complexity = false;
  bool Acl = false;
  bool PerAPI = false;

  // Quota, RateLimit, Acl or Complexity is set; PerAPI does not count.
  bool Enabled() const { return Quota || RateLimit || Acl || Complexity; }
};
NORQ_RECORD(PolicyPartitions, "user", (Quota, R"(bson:"quota" json:"quota")"),
            (RateLimit, R"(bson:"rate_limit" json:"rate_limit")"),
            (Complexity, R"(bson:"complexity" json:"complexity")"),
            (Acl, R"(bson:"acl" json:"acl")"), (PerAPI, R"(bson:"per_api" json:"per_api")"));
NORQ_RECORD_EXTERN(PolicyPartitions)

// The GraphQL access rights of a policy on one API; no settings of its own
// yet, so every value is written as {}.
struct GraphAccessDefinition {};
NORQ_RECORD(GraphAccessDefinition, "user");
NORQ_RECORD_EXTERN(GraphAccessDefinition)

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
  reflect::Map<std::string, AccessDefinition> AccessRights;
  bool HMACEnabled = false;
  bool EnableHTTPSignatureValidation = false;
  bool Active = false;
  bool IsInactive = false;
  reflect::Slice<std::string> Tags;
  int64_t KeyExpiresIn = 0;
  user::PostExpiryAction PostExpiryAction;
  int64_t PostExpiryGracePeriod = 0;
  PolicyPartitions Partitions;
  std::string LastUpdated;
  reflect::Map<std::string, reflect::Dynamic> MetaData;
  reflect::Map<std::string, GraphAccessDefinition> GraphQL;
  reflect::Ptr<apidef::RateLimitSmoothing> Smoothing;

  // The policy's own limits as an APILimit; Smoothing is the same record,
  // not a copy.
  user::APILimit APILimit() const;
};
NORQ_RECORD(
    Policy, "user", (MID, R"(bson:"_id,omitempty" json:"_id" velmar:"primaryKey;column:_id")"),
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
    (PostExpiryAction, R"(bson:"post_expiry_action" json:"post_expiry_action,omitzero")"),
    (PostExpiryGracePeriod, R"(bson:"post_expiry_grace_period" json:"post_expiry_grace_period")"),
    (Partitions, R"(bson:"partitions" json:"partitions")"),
    (LastUpdated, R"(bson:"last_updated" json:"last_updated")"),
    (MetaData, R"(bson:"meta_data" json:"meta_data")"),
    (GraphQL, R"(bson:"graphql_access_rights" json:"graphql_access_rights")"),
    (Smoothing, R"(bson:"smoothing" json:"smoothing")"));

}  // namespace norq::gateway::user
