// The smaller client authentication records of the extension's
// authentication block: request-signature (HMAC) and OpenID Connect
// authentication with their providers, the scope-to-policy mapping that
// OpenID Connect and JWT share (Scopes), and the request-signature check
// of the token method (Signature), with their conversions to and from the
// classic definition.
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <string>

#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/oas/auth_source.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef::oas {

struct HMAC {
  bool Enabled = false;
  oas::AuthSources AuthSources;
  reflect::Slice<std::string> AllowedAlgorithms;
  double AllowedClockSkew = 0;

  // Sources from the classic "hmac" entry (a zero entry when missing).
  void Fill(const apidef::APIDefinition& api);
  // Replaces the whole classic "hmac" entry.
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(HMAC, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (AuthSources, R"(bson:",inline" json:",inline")", Embedded),
            (AllowedAlgorithms,
             R"(bson:"allowedAlgorithms,omitempty" json:"allowedAlgorithms,omitempty")"),
            (AllowedClockSkew,
             R"(bson:"allowedClockSkew,omitempty" json:"allowedClockSkew,omitempty")"));
NORQ_RECORD_EXTERN(HMAC)

struct ClientToPolicy {
  std::string ClientID;
  std::string PolicyID;
};
NORQ_RECORD(ClientToPolicy, "oas",
            (ClientID, R"(bson:"clientId,omitempty" json:"clientId,omitempty")"),
            (PolicyID, R"(bson:"policyId,omitempty" json:"policyId,omitempty")"));
NORQ_RECORD_EXTERN(ClientToPolicy)

struct Provider {
  std::string Issuer;
  reflect::Slice<ClientToPolicy> ClientToPolicyMapping;
};
NORQ_RECORD(Provider, "oas", (Issuer, R"(bson:"issuer,omitempty" json:"issuer,omitempty")"),
            (ClientToPolicyMapping,
             R"(bson:"clientToPolicyMapping,omitempty" json:"clientToPolicyMapping,omitempty")"));
NORQ_RECORD_EXTERN(Provider)

struct ScopeToPolicy {
  std::string Scope;
  std::string PolicyID;
};
NORQ_RECORD(ScopeToPolicy, "oas", (Scope, R"(bson:"scope,omitempty" json:"scope,omitempty")"),
            (PolicyID, R"(bson:"policyId,omitempty" json:"policyId,omitempty")"));
NORQ_RECORD_EXTERN(ScopeToPolicy)

struct Scopes {
  std::string ClaimName;
  reflect::Slice<std::string> Claims;
  reflect::Slice<ScopeToPolicy> ScopeToPolicyMapping;

  // The mapping in ascending byte order of the scopes; claims gets the
  // claim name only while it is empty.
  void Fill(const apidef::ScopeClaim& classic);
  // A present (possibly empty) classic map; claims is not read.
  void ExtractTo(apidef::ScopeClaim* classic) const;
};
NORQ_RECORD(Scopes, "oas", (ClaimName, R"(bson:"claimName,omitempty" json:"claimName,omitempty")"),
            (Claims, R"(bson:"claims,omitempty" json:"claims,omitempty")"),
            (ScopeToPolicyMapping,
             R"(bson:"scopeToPolicyMapping,omitempty" json:"scopeToPolicyMapping,omitempty")"));
NORQ_RECORD_EXTERN(Scopes)

struct OIDC {
  bool Enabled = false;
  oas::AuthSources AuthSources;
  bool SegregateByClientId = false;
  reflect::Slice<Provider> Providers;
  reflect::Ptr<oas::Scopes> Scopes;

  // Providers in classic order, each client mapping in ascending byte
  // order of the client ids.
  void Fill(const apidef::APIDefinition& api);
  // Replaces the whole classic "oidc" entry and the provider list.
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(OIDC, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (AuthSources, R"(bson:",inline" json:",inline")", Embedded),
            (SegregateByClientId,
             R"(bson:"segregateByClientId,omitempty" json:"segregateByClientId,omitempty")"),
            (Providers, R"(bson:"providers,omitempty" json:"providers,omitempty")"),
            (Scopes, R"(bson:"scopes,omitempty" json:"scopes,omitempty")"));
NORQ_RECORD_EXTERN(OIDC)

// The request-signature check of the token method, on one classic
// AuthConfig entry ("authToken").
struct Signature {
  bool Enabled = false;
  std::string Algorithm;
  std::string Header;
  AuthSource Query;
  std::string Secret;
  int64_t AllowedClockSkew = 0;
  reflect::GoInt ErrorCode = 0;
  std::string ErrorMessage;

  void Fill(const apidef::AuthConfig& entry);
  void ExtractTo(apidef::AuthConfig* entry) const;
};
NORQ_RECORD(Signature, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Algorithm, R"(bson:"algorithm,omitempty" json:"algorithm,omitempty")"),
            (Header, R"(bson:"header,omitempty" json:"header,omitempty")"),
            (Query, R"(bson:"query" json:"query")"),
            (Secret, R"(bson:"secret,omitempty" json:"secret,omitempty")"),
            (AllowedClockSkew,
             R"(bson:"allowedClockSkew,omitempty" json:"allowedClockSkew,omitempty")"),
            (ErrorCode, R"(bson:"errorCode,omitempty" json:"errorCode,omitempty")"),
            (ErrorMessage, R"(bson:"errorMessage,omitempty" json:"errorMessage,omitempty")"));
NORQ_RECORD_EXTERN(Signature)

}  // namespace norq::gateway::apidef::oas
