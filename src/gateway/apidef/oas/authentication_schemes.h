// The gateway records of the document's standard security schemes, the
// values of the vendor scheme map (SecuritySchemes): key authentication
// (Token, document type "apiKey"), JWT ("http" bearer JWT), basic
// authentication ("http" basic), the gateway's own OAuth server (OAuth,
// "oauth2") and tokens of outside authorization servers (ExternalOAuth,
// "oauth2"), with their smaller parts. The steps that fill and extract
// them are members of OAS (authentication_mapping.cpp).
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <string>

#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/oas/auth_source.h"
#include "gateway/apidef/oas/authentication_methods.h"
#include "gateway/apidef/readable_duration.h"
#include "openapi3/security_scheme.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::gateway::apidef::oas {

// Key authentication. Import may run on a record that already holds values: it does not touch the
// client certificate flag or the signature block.
struct Token {
  // Optional: a set flag (false included) keeps the record non-empty.
  reflect::Ptr<bool> Enabled;
  // The type is written with its namespace because the member has the same name; the bare name
  // would change its meaning within the struct. The other records here do the same.
  oas::AuthSources AuthSources;
  bool EnableClientCertificate = false;
  // Stored under the key "signatureValidation", not under the member's name.
  reflect::Ptr<oas::Signature> Signature;

  // enabled = enable, and an enabled, unnamed source at the scheme's
  // location ("header", "query" or "cookie").
  void Import(const openapi3::SecurityScheme& scheme, bool enable);
};
// Each entry ties a member to its stored key. Renaming a member leaves documents as they are,
// while changing a tag changes what is read and written. The embedded, inlined sources have no key
// of their own: "header", "cookie" and "query" stand directly beside "enabled".
NORQ_RECORD(
    Token, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
    (AuthSources, R"(bson:",inline" json:",inline")", Embedded),
    (EnableClientCertificate,
     R"(bson:"enableClientCertificate,omitempty" json:"enableClientCertificate,omitempty")"),
    (Signature, R"(bson:"signatureValidation,omitempty" json:"signatureValidation,omitempty")"));
// Pairs with the NORQ_RECORD_INSTANCE line in authentication_schemes.cpp; a new record in this
// header needs both.
NORQ_RECORD_EXTERN(Token)

struct JWK {
  std::string URL;
  // Counts nanoseconds and is written as text, so a value of 5 appears as "5ns".
  apidef::ReadableDuration CacheTimeout;
};
// Neither key has omitempty, so both are written even for an empty record.
NORQ_RECORD(JWK, "oas", (URL, R"(bson:"url" json:"url")"),
            (CacheTimeout, R"(bson:"cacheTimeout" json:"cacheTimeout")"));
NORQ_RECORD_EXTERN(JWK)

struct JTIValidation {
  // Has no omitempty, so an off flag is written as false and the block is never an empty object.
  bool Enabled = false;
};
NORQ_RECORD(JTIValidation, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"));
NORQ_RECORD_EXTERN(JTIValidation)

struct CustomClaimValidationConfig {
  // Held as free text; this record does not check it against a list of known types.
  std::string Type;
  // Dynamic entries let one list mix strings, numbers and other JSON values.
  reflect::Slice<reflect::Dynamic> AllowedValues;
  // Left out of the output while false, so an absent key and an explicit false read the same.
  bool NonBlocking = false;
};
NORQ_RECORD(CustomClaimValidationConfig, "oas", (Type, R"(bson:"type" json:"type")"),
            (AllowedValues, R"(bson:"allowedValues,omitempty" json:"allowedValues,omitempty")"),
            (NonBlocking, R"(bson:"nonBlocking,omitempty" json:"nonBlocking,omitempty")"));
NORQ_RECORD_EXTERN(CustomClaimValidationConfig)

struct JWT {
  // A plain flag, unlike the optional one in Token: a JWT record cannot tell an unset flag from
  // false.
  bool Enabled = false;
  oas::AuthSources AuthSources;
  std::string Source;
  // A list of records, so each URL carries its own cache timeout.
  reflect::Slice<JWK> JwksURIs;
  std::string SigningMethod;
  // Normalize overwrites this with the first entry of SubjectClaims when that list is not empty.
  // With SubjectClaims {"email"} it becomes "email"; with an empty list the value set here stays.
  std::string IdentityBaseField;
  reflect::Slice<std::string> SubjectClaims;
  bool SkipKid = false;
  // Follows BasePolicyClaims in the same way: {"role", "group"} gives "role", and "group" is found
  // only in the list.
  std::string PolicyFieldName;
  reflect::Slice<std::string> BasePolicyClaims;
  std::string ClientBaseField;
  // Optional; Normalize tests the pointer before it looks at the claims inside.
  reflect::Ptr<oas::Scopes> Scopes;
  reflect::Slice<std::string> DefaultPolicies;
  // The three skews are unsigned, so a negative value cannot be held. At 0 the key is left out of
  // the output. The unit is not fixed by this record.
  uint64_t IssuedAtValidationSkew = 0;
  uint64_t NotBeforeValidationSkew = 0;
  uint64_t ExpiresAtValidationSkew = 0;
  reflect::Slice<std::string> AllowedIssuers;
  reflect::Slice<std::string> AllowedAudiences;
  // A nested struct held by value, so omitempty does not drop it: a freshly imported JWT record
  // still writes "jtiValidation":{"enabled":false}. Making it a pointer would change the stored
  // form.
  oas::JTIValidation JTIValidation;
  reflect::Slice<std::string> AllowedSubjects;
  // The stored key spells it "idpClientIdMappingDisabled", with a small d in Id; the tag decides,
  // not the member's name.
  bool IDPClientIDMappingDisabled = false;
  // Holds one validation rule per key, each with its own allowed values and blocking choice.
  reflect::Map<std::string, CustomClaimValidationConfig> CustomClaimValidation;

  // enabled = enable and an enabled header source "Authorization".
  void Import(bool enable);
  // The single-value fields take the first entry of their lists
  // (policyFieldName, identityBaseField, scopes.claimName). Callers skip
  // an absent record.
  void Normalize();
};
// The output follows the order of this list, so moving an entry changes the written text that the
// golden files are compared with. The list forms keep their own keys beside the single-value ones,
// and a document may carry both.
NORQ_RECORD(
    JWT, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
    (AuthSources, R"(bson:",inline" json:",inline")", Embedded),
    (Source, R"(bson:"source,omitempty" json:"source,omitempty")"),
    (JwksURIs, R"(bson:"jwksURIs,omitempty" json:"jwksURIs,omitempty")"),
    (SigningMethod, R"(bson:"signingMethod,omitempty" json:"signingMethod,omitempty")"),
    (IdentityBaseField, R"(bson:"identityBaseField,omitempty" json:"identityBaseField,omitempty")"),
    (SubjectClaims, R"(bson:"subjectClaims,omitempty" json:"subjectClaims,omitempty")"),
    (SkipKid, R"(bson:"skipKid,omitempty" json:"skipKid,omitempty")"),
    (PolicyFieldName, R"(bson:"policyFieldName,omitempty" json:"policyFieldName,omitempty")"),
    (BasePolicyClaims, R"(bson:"basePolicyClaims,omitempty" json:"basePolicyClaims,omitempty")"),
    (ClientBaseField, R"(bson:"clientBaseField,omitempty" json:"clientBaseField,omitempty")"),
    (Scopes, R"(bson:"scopes,omitempty" json:"scopes,omitempty")"),
    (DefaultPolicies, R"(bson:"defaultPolicies,omitempty" json:"defaultPolicies,omitempty")"),
    (IssuedAtValidationSkew,
     R"(bson:"issuedAtValidationSkew,omitempty" json:"issuedAtValidationSkew,omitempty")"),
    (NotBeforeValidationSkew,
     R"(bson:"notBeforeValidationSkew,omitempty" json:"notBeforeValidationSkew,omitempty")"),
    (ExpiresAtValidationSkew,
     R"(bson:"expiresAtValidationSkew,omitempty" json:"expiresAtValidationSkew,omitempty")"),
    (AllowedIssuers, R"(bson:"allowedIssuers,omitempty" json:"allowedIssuers,omitempty")"),
    (AllowedAudiences, R"(bson:"allowedAudiences,omitempty" json:"allowedAudiences,omitempty")"),
    (JTIValidation, R"(bson:"jtiValidation,omitempty" json:"jtiValidation,omitempty")"),
    (AllowedSubjects, R"(bson:"allowedSubjects,omitempty" json:"allowedSubjects,omitempty")"),
    (IDPClientIDMappingDisabled,
     R"(bson:"idpClientIdMappingDisabled,omitempty" json:"idpClientIdMappingDisabled,omitempty")"),
    (CustomClaimValidation,
     R"(bson:"customClaimValidation,omitempty" json:"customClaimValidation,omitempty")"));
NORQ_RECORD_EXTERN(JWT)

struct ExtractCredentialsFromBody {
  bool Enabled = false;
  // Both patterns are kept as text; nothing here compiles them, so a malformed pattern passes
  // through Fill and ExtractTo unchanged.
  std::string UserRegexp;
  std::string PasswordRegexp;

  // Reads only the BasicAuth part of the definition and replaces the three fields, empty ones
  // included.
  void Fill(const apidef::APIDefinition& api);
  void ExtractTo(apidef::APIDefinition* api) const;
};
NORQ_RECORD(ExtractCredentialsFromBody, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (UserRegexp, R"(bson:"userRegexp,omitempty" json:"userRegexp,omitempty")"),
            (PasswordRegexp, R"(bson:"passwordRegexp,omitempty" json:"passwordRegexp,omitempty")"));
NORQ_RECORD_EXTERN(ExtractCredentialsFromBody)

struct Basic {
  bool Enabled = false;
  oas::AuthSources AuthSources;
  // Kept apart from CacheTTL: neither field is derived from the other here, and each is left out
  // of the output at its zero value.
  bool DisableCaching = false;
  reflect::GoInt CacheTTL = 0;
  // Optional: a null pointer means the document has no such block, which differs from a present
  // block with its flag off.
  reflect::Ptr<oas::ExtractCredentialsFromBody> ExtractCredentialsFromBody;

  // enabled = enable and an enabled header source "Authorization".
  void Import(bool enable);
};
NORQ_RECORD(
    Basic, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
    (AuthSources, R"(bson:",inline" json:",inline")", Embedded),
    (DisableCaching, R"(bson:"disableCaching,omitempty" json:"disableCaching,omitempty")"),
    (CacheTTL, R"(bson:"cacheTTL,omitempty" json:"cacheTTL,omitempty")"),
    (ExtractCredentialsFromBody,
     R"(bson:"extractCredentialsFromBody,omitempty" json:"extractCredentialsFromBody,omitempty")"));
NORQ_RECORD_EXTERN(Basic)

struct Notifications {
  std::string SharedSecret;
  // Pairs with the classic field OAuthKeyChangeURL; the two sides use different names for one
  // value.
  std::string OnKeyChangeURL;

  // Takes just the classic notifications part, not the whole definition, so the caller picks which
  // part is read.
  void Fill(const apidef::NotificationsManager& classic);
  void ExtractTo(apidef::NotificationsManager* classic) const;
};
NORQ_RECORD(Notifications, "oas",
            (SharedSecret, R"(bson:"sharedSecret,omitempty" json:"sharedSecret,omitempty")"),
            (OnKeyChangeURL, R"(bson:"onKeyChangeUrl,omitempty" json:"onKeyChangeUrl,omitempty")"));
NORQ_RECORD_EXTERN(Notifications)

struct OAuth {
  bool Enabled = false;
  oas::AuthSources AuthSources;
  // Uses the classic definition's own type, so the list's entries need no translation between the
  // two forms.
  reflect::Slice<apidef::AuthorizeRequestType> AllowedAuthorizeTypes;
  bool RefreshToken = false;
  std::string AuthLoginRedirect;
  // Optional, and left out of the output when null.
  reflect::Ptr<oas::Notifications> Notifications;

  // enabled = enable and an enabled header source "Authorization".
  void Import(bool enable);
};
NORQ_RECORD(OAuth, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (AuthSources, R"(bson:",inline" json:",inline")", Embedded),
            (AllowedAuthorizeTypes,
             R"(bson:"allowedAuthorizeTypes,omitempty" json:"allowedAuthorizeTypes,omitempty")"),
            (RefreshToken, R"(bson:"refreshToken,omitempty" json:"refreshToken,omitempty")"),
            (AuthLoginRedirect,
             R"(bson:"authLoginRedirect,omitempty" json:"authLoginRedirect,omitempty")"),
            (Notifications, R"(bson:"notifications,omitempty" json:"notifications,omitempty")"));
NORQ_RECORD_EXTERN(OAuth)

struct JWTValidation {
  // Settings for one provider's tokens, separate from the JWT record above: it has a single
  // identity field, no claim lists and nothing to normalize.
  bool Enabled = false;
  std::string SigningMethod;
  std::string Source;
  std::string IdentityBaseField;
  uint64_t IssuedAtValidationSkew = 0;
  uint64_t NotBeforeValidationSkew = 0;
  uint64_t ExpiresAtValidationSkew = 0;

  void Fill(const apidef::JWTValidation& classic);
  void ExtractTo(apidef::JWTValidation* classic) const;
};
// The signing method and the source are written even when empty; the identity field and the skews
// are left out at their zero values.
NORQ_RECORD(
    JWTValidation, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
    (SigningMethod, R"(bson:"signingMethod" json:"signingMethod")"),
    (Source, R"(bson:"source" json:"source")"),
    (IdentityBaseField, R"(bson:"identityBaseField,omitempty" json:"identityBaseField,omitempty")"),
    (IssuedAtValidationSkew,
     R"(bson:"issuedAtValidationSkew,omitempty" json:"issuedAtValidationSkew,omitempty")"),
    (NotBeforeValidationSkew,
     R"(bson:"notBeforeValidationSkew,omitempty" json:"notBeforeValidationSkew,omitempty")"),
    (ExpiresAtValidationSkew,
     R"(bson:"expiresAtValidationSkew,omitempty" json:"expiresAtValidationSkew,omitempty")"));
NORQ_RECORD_EXTERN(JWTValidation)

struct IntrospectionCache {
  bool Enabled = false;
  // Signed and copied as it stands in both directions, with no range check or change of unit.
  int64_t Timeout = 0;

  void Fill(const apidef::IntrospectionCache& classic);
  void ExtractTo(apidef::IntrospectionCache* classic) const;
};
NORQ_RECORD(IntrospectionCache, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Timeout, R"(bson:"timeout" json:"timeout")"));
NORQ_RECORD_EXTERN(IntrospectionCache)

struct Introspection {
  bool Enabled = false;
  std::string URL;
  std::string ClientID;
  std::string ClientSecret;
  std::string IdentityBaseField;
  // Optional, so a document can leave caching unsaid. The record itself, once present, writes both
  // its flag and its timeout.
  reflect::Ptr<IntrospectionCache> Cache;

  // The cache block is reused or created, and dropped when empty.
  void Fill(const apidef::Introspection& classic);
  // An absent cache block leaves the classic cache as it was.
  void ExtractTo(apidef::Introspection* classic) const;
};
NORQ_RECORD(Introspection, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (URL, R"(bson:"url" json:"url")"), (ClientID, R"(bson:"clientId" json:"clientId")"),
            (ClientSecret, R"(bson:"clientSecret" json:"clientSecret")"),
            (IdentityBaseField,
             R"(bson:"identityBaseField,omitempty" json:"identityBaseField,omitempty")"),
            (Cache, R"(bson:"cache,omitempty" json:"cache,omitempty")"));
NORQ_RECORD_EXTERN(Introspection)

struct OAuthProvider {
  // Named JWT but holds a JWTValidation, not the JWT record. Both parts are optional, and this
  // record does not stop a provider from having both or neither.
  reflect::Ptr<oas::JWTValidation> JWT;
  reflect::Ptr<oas::Introspection> Introspection;
};
NORQ_RECORD(OAuthProvider, "oas", (JWT, R"(bson:"jwt,omitempty" json:"jwt,omitempty")"),
            (Introspection, R"(bson:"introspection,omitempty" json:"introspection,omitempty")"));
NORQ_RECORD_EXTERN(OAuthProvider)

struct ExternalOAuth {
  // Shares the document type "oauth2" with OAuth but has no Import of its own, so this header
  // gives it no default source.
  bool Enabled = false;
  oas::AuthSources AuthSources;
  reflect::Slice<OAuthProvider> Providers;
};
// The provider list has no omitempty, so its key is written even when there are no providers.
NORQ_RECORD(ExternalOAuth, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (AuthSources, R"(bson:",inline" json:",inline")", Embedded),
            (Providers, R"(bson:"providers" json:"providers")"));
NORQ_RECORD_EXTERN(ExternalOAuth)

}  // namespace norq::gateway::apidef::oas
