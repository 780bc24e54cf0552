// ClientIdP: one client identity-provider configuration of an
// organisation, stored in "vorl_client_idps"; its JSON form is what
// gateways receive. ScopeMapping maps the scopes of one API to policies.
//
// The velmar tags carry the SQL columns and indexes: client_idp_id and
// org_id together form the unique index idx_org_client_idp_id, org_id
// alone is idx_org_id, and the two maps are stored as JSON text.
//
// Thread-safety: plain values.
#pragma once

#include <string>
#include <string_view>

#include "base/time.h"
#include "persistent/model/object_id.h"
#include "reflect/describe.h"

namespace norq::models {

inline constexpr std::string_view kClientIdPTable = "vorl_client_idps";

struct ScopeMapping {
  reflect::Map<std::string, std::string> ScopeToPolicy;
};
NORQ_RECORD(
    ScopeMapping, "models",
    (ScopeToPolicy,
     R"(json:"scope_to_policy" bson:"scope_to_policy" velmar:"column:scope_to_policy;type:raw_json")"));

struct ClientIdP {
  persistent::model::ObjectID Id;
  std::string ClientIdPID;
  std::string OrgID;
  std::string Name;
  std::string Issuer;
  std::string JWKSURI;
  std::string ScopeClaimName;
  reflect::Map<std::string, ScopeMapping> APIMappings;
  base::Time DateCreated;
  base::Time LastUpdated;

  std::string TableName() const { return std::string(kClientIdPTable); }
  persistent::model::ObjectID GetObjectID() const { return Id; }
  void SetObjectID(const persistent::model::ObjectID& id) { Id = id; }
};
NORQ_RECORD(
    ClientIdP, "models", (Id, R"(json:"_id" bson:"_id,omitempty" velmar:"primaryKey;column:_id")"),
    (ClientIdPID,
     R"(json:"client_idp_id" bson:"client_idp_id,omitempty" velmar:"column:client_idp_id;uniqueIndex:idx_org_client_idp_id")"),
    (OrgID,
     R"(json:"org_id" bson:"org_id" velmar:"column:org_id;index:idx_org_id;uniqueIndex:idx_org_client_idp_id")"),
    (Name, R"(json:"name" bson:"name" velmar:"column:name")"),
    (Issuer, R"(json:"issuer" bson:"issuer" velmar:"column:issuer")"),
    (JWKSURI, R"(json:"jwks_uri" bson:"jwks_uri" velmar:"column:jwks_uri")"),
    (ScopeClaimName,
     R"(json:"scope_claim_name" bson:"scope_claim_name" velmar:"column:scope_claim_name")"),
    (APIMappings,
     R"(json:"api_mappings" bson:"api_mappings" velmar:"column:api_mappings;type:raw_json")"),
    (DateCreated, R"(json:"date_created" bson:"date_created" velmar:"column:date_created")"),
    (LastUpdated, R"(json:"last_updated" bson:"last_updated" velmar:"column:last_updated")"));

}  // namespace norq::models
