// SessionState: a key's session as gateways keep it (limits, quota
// counters, access rights, credentials, metadata). This system passes
// sessions on as the JSON text gateways send and never decodes that text on
// its request paths; the record is the shared description of that text.
//
// Every key is written with Go's omitzero rule unless its tag says
// omitempty.
//
// Thread-safety: a plain value.
#pragma once

#include <cstdint>
#include <string>

#include "base/time.h"
#include "gateway/apidef/rate_limit_smoothing.h"
#include "gateway/user/access_definition.h"
#include "gateway/user/policy.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::gateway::user {

// The hash a basic-auth password is stored with; carried as written.
struct HashType : std::string {
  using std::string::string;
};
NORQ_NAMED(HashType, "user", "HashType");

// With both strings empty this is a zero value, and under the omitzero rule the session then
// writes no basic_auth_data key at all.
struct BasicAuthData {
  std::string Password;
  HashType Hash;
};
NORQ_RECORD(BasicAuthData, "user", (Password, R"(json:"password,omitzero" msg:"password")"),
            (Hash, R"(json:"hash_type,omitzero" msg:"hash_type")"));
NORQ_RECORD_EXTERN(BasicAuthData)

struct JWTData {
  std::string Secret;
};
NORQ_RECORD(JWTData, "user", (Secret, R"(json:"secret,omitzero" msg:"secret")"));
NORQ_RECORD_EXTERN(JWTData)

struct Monitor {
  // Null and empty differ here. By Go's rules a null slice makes the whole Monitor zero, so the
  // session drops its monitor key. An empty slice that is not null keeps the key, and omitempty
  // then leaves an empty object in it.
  reflect::Slice<double> TriggerLimits;
};
NORQ_RECORD(Monitor, "user",
            (TriggerLimits, R"(json:"trigger_limits,omitempty" msg:"trigger_limits")"));
NORQ_RECORD_EXTERN(Monitor)

struct SessionState {
  int64_t LastCheck = 0;
  double Allowance = 0;
  // The limit fields sit directly in the session, under the same JSON keys that APILimit uses.
  // This is not an APILimit, though, so its Duration, IsZero and Clone are not available here.
  double Rate = 0;
  double Per = 0;
  double ThrottleInterval = 0;
  reflect::GoInt ThrottleRetryLimit = 0;
  reflect::GoInt MaxQueryDepth = 0;
  base::Time DateCreated;
  // Under omitzero a stored 0 and an absent key look the same in the text, here and in the other
  // numeric fields.
  int64_t Expires = 0;
  int64_t QuotaMax = 0;
  int64_t QuotaRenews = 0;
  // A quota used down to exactly 0 leaves its key out, so a reader must take a missing
  // quota_remaining as 0 and not as unknown. A negative value is not zero and is written.
  int64_t QuotaRemaining = 0;
  int64_t QuotaRenewalRate = 0;
  // Null and empty maps both leave the key out, because omitempty looks at the length.
  reflect::Map<std::string, AccessDefinition> AccessRights;
  std::string OrgID;
  std::string OauthClientID;
  reflect::Map<std::string, std::string> OauthKeys;
  std::string Certificate;
  reflect::Slice<std::string> MtlsStaticCertificateBindings;
  // The type is written with its namespace because the member has the same name and hides it
  // inside this struct. JWTData, Monitor and PostExpiryAction need the same spelling.
  user::BasicAuthData BasicAuthData;
  user::JWTData JWTData;
  bool HMACEnabled = false;
  bool EnableHTTPSignatureValidation = false;
  // The JSON key is hmac_string, not a form of the field's name, so a search for hmac_secret in
  // session text finds nothing.
  std::string HmacSecret;
  std::string RSACertificateId;
  bool IsInactive = false;
  // A single policy ID and the list below are separate keys. Nothing in this record merges them or
  // keeps them in step, so code that reads one must consider the other.
  std::string ApplyPolicyID;
  reflect::Slice<std::string> ApplyPolicies;
  int64_t DataExpires = 0;
  user::Monitor Monitor;
  // This flag and the next differ by two letters and have keys of their own. Setting one does not
  // set the other.
  bool EnableDetailRecording = false;
  bool EnableDetailedRecording = false;
  reflect::Map<std::string, reflect::Dynamic> MetaData;
  reflect::Slice<std::string> Tags;
  std::string Alias;
  // Text, unlike the integer time fields around it, so it has to be parsed before it can be
  // compared with them.
  std::string LastUpdated;
  int64_t IdExtractorDeadline = 0;
  // The bson tag carries no omit option, so a 0 that JSON leaves out is not left out by the
  // document form's tag.
  int64_t SessionLifetime = 0;
  user::PostExpiryAction PostExpiryAction;
  int64_t PostExpiryGracePeriod = 0;
  // Lower-case names are unexported in Go, whose encoders skip such fields; this one, modified and
  // isRestored therefore have empty tags.
  std::string keyHash;
  // Exported in Go's terms, so it takes an explicit "-" in all three formats to stay out of the
  // text.
  std::string KeyID;
  // Copying a session copies the pointer, so both sessions then see a change made to the record. A
  // record full of zeros is still written; only a null pointer drops the JSON key.
  reflect::Ptr<apidef::RateLimitSmoothing> Smoothing;
  bool modified = false;
  bool isRestored = false;
};
// The entries follow the order of the struct's fields, which is also the order in which Go's JSON
// encoder writes keys. A new field needs an entry here as well as a declaration above.
NORQ_RECORD(
    SessionState, "user", (LastCheck, R"(json:"last_check,omitzero" msg:"last_check")"),
    (Allowance, R"(json:"allowance,omitzero" msg:"allowance")"),
    (Rate, R"(json:"rate,omitzero" msg:"rate")"), (Per, R"(json:"per,omitzero" msg:"per")"),
    (ThrottleInterval, R"(json:"throttle_interval,omitzero" msg:"throttle_interval")"),
    (ThrottleRetryLimit, R"(json:"throttle_retry_limit,omitzero" msg:"throttle_retry_limit")"),
    (MaxQueryDepth, R"(json:"max_query_depth,omitzero" msg:"max_query_depth")"),
    (DateCreated, R"(json:"date_created,omitzero" msg:"date_created")"),
    (Expires, R"(json:"expires,omitzero" msg:"expires")"),
    (QuotaMax, R"(json:"quota_max,omitzero" msg:"quota_max")"),
    (QuotaRenews, R"(json:"quota_renews,omitzero" msg:"quota_renews")"),
    (QuotaRemaining, R"(json:"quota_remaining,omitzero" msg:"quota_remaining")"),
    (QuotaRenewalRate, R"(json:"quota_renewal_rate,omitzero" msg:"quota_renewal_rate")"),
    (AccessRights, R"(json:"access_rights,omitempty" msg:"access_rights")"),
    (OrgID, R"(json:"org_id,omitzero" msg:"org_id")"),
    (OauthClientID, R"(json:"oauth_client_id,omitzero" msg:"oauth_client_id")"),
    (OauthKeys, R"(json:"oauth_keys,omitempty" msg:"oauth_keys")"),
    (Certificate, R"(json:"certificate,omitzero" msg:"certificate")"),
    (MtlsStaticCertificateBindings,
     R"(json:"mtls_static_certificate_bindings,omitempty" msg:"mtls_static_certificate_bindings")"),
    (BasicAuthData, R"(json:"basic_auth_data,omitzero" msg:"basic_auth_data")"),
    (JWTData, R"(json:"jwt_data,omitzero" msg:"jwt_data")"),
    (HMACEnabled, R"(json:"hmac_enabled,omitzero" msg:"hmac_enabled")"),
    (EnableHTTPSignatureValidation,
     R"(json:"enable_http_signature_validation,omitzero" msg:"enable_http_signature_validation")"),
    (HmacSecret, R"(json:"hmac_string,omitzero" msg:"hmac_string")"),
    (RSACertificateId, R"(json:"rsa_certificate_id,omitzero" msg:"rsa_certificate_id")"),
    (IsInactive, R"(json:"is_inactive,omitzero" msg:"is_inactive")"),
    (ApplyPolicyID, R"(json:"apply_policy_id,omitzero" msg:"apply_policy_id")"),
    (ApplyPolicies, R"(json:"apply_policies,omitempty" msg:"apply_policies")"),
    (DataExpires, R"(json:"data_expires,omitzero" msg:"data_expires")"),
    (Monitor, R"(json:"monitor,omitzero" msg:"monitor")"),
    (EnableDetailRecording,
     R"(json:"enable_detail_recording,omitzero" msg:"enable_detail_recording")"),
    (EnableDetailedRecording,
     R"(json:"enable_detailed_recording,omitzero" msg:"enable_detailed_recording")"),
    (MetaData, R"(json:"meta_data,omitempty" msg:"meta_data")"),
    (Tags, R"(json:"tags,omitempty" msg:"tags")"), (Alias, R"(json:"alias,omitzero" msg:"alias")"),
    (LastUpdated, R"(json:"last_updated,omitzero" msg:"last_updated")"),
    (IdExtractorDeadline, R"(json:"id_extractor_deadline,omitzero" msg:"id_extractor_deadline")"),
    (SessionLifetime, R"(bson:"session_lifetime" json:"session_lifetime,omitzero")"),
    (PostExpiryAction, R"(json:"post_expiry_action,omitzero" msg:"post_expiry_action")"),
    (PostExpiryGracePeriod,
     R"(json:"post_expiry_grace_period,omitzero" msg:"post_expiry_grace_period")"),
    (keyHash, ""), (KeyID, R"(bson:"-" json:"-" msg:"-")"),
    (Smoothing, R"(bson:"smoothing" json:"smoothing,omitzero")"), (modified, ""), (isRestored, ""));

}  // namespace norq::gateway::user
