// How clients authenticate against an API: the per-kind AuthConfig, JWT
// keys and scopes, external OAuth and OpenID Connect providers, request
// signing, the OAuth and basic-auth settings, the auth and session
// providers, and whom to notify of OAuth key changes (NotificationsManager,
// whose sender is in notification_sender.h).
//
// Thread-safety: plain values with no locks; the operations only read.
#pragma once

#include <cstdint>
#include <string>

#include "gateway/apidef/readable_duration.h"
#include "reflect/describe.h"
#include "reflect/dynamic.h"

namespace norq::gateway::apidef {

using reflect::Dynamic;
using reflect::GoInt;
using reflect::Map;
using reflect::Slice;

// Signature settings, held by value in AuthConfig::Signature, so they exist with these defaults
// even when no signature was configured.
struct SignatureConfig {
  std::string Algorithm;
  std::string Header;
  bool UseParam = false;
  std::string ParamName;
  std::string Secret;
  // Signed, unlike the skews in JWTValidation, so a negative number can be stored here.
  int64_t AllowedClockSkew = 0;
  GoInt ErrorCode = 0;
  std::string ErrorMessage;
};
// Ties each member to its keys: bson for the stored document, json for the JSON form and
// mapstructure for decoding from generic maps. A new member needs an entry here as well as its
// declaration. Changing a key string changes the external format, and data written under the old
// key no longer reaches the member.
NORQ_RECORD(
    SignatureConfig, "apidef",
    (Algorithm, R"(bson:"algorithm" json:"algorithm" mapstructure:"algorithm")"),
    (Header, R"(bson:"header" json:"header" mapstructure:"header")"),
    (UseParam, R"(bson:"use_param" json:"use_param" mapstructure:"use_param")"),
    (ParamName, R"(bson:"param_name" json:"param_name" mapstructure:"param_name")"),
    (Secret, R"(bson:"secret" json:"secret" mapstructure:"secret")"),
    (AllowedClockSkew,
     R"(bson:"allowed_clock_skew" json:"allowed_clock_skew" mapstructure:"allowed_clock_skew")"),
    (ErrorCode, R"(bson:"error_code" json:"error_code" mapstructure:"error_code")"),
    (ErrorMessage, R"(bson:"error_message" json:"error_message" mapstructure:"error_message")"));
// Needs the matching NORQ_RECORD_INSTANCE line in auth.cpp, so a new record is added in both
// places.
NORQ_RECORD_EXTERN(SignatureConfig)

// The settings of one authentication kind.
struct AuthConfig {
  std::string Name;
  bool UseParam = false;
  std::string ParamName;
  bool UseCookie = false;
  std::string CookieName;
  // Stated in the negative, so the default false means the header is not disabled, and a
  // definition that lacks the key keeps that meaning.
  bool DisableHeader = false;
  std::string AuthHeaderName;
  bool UseCertificate = false;
  bool ValidateSignature = false;
  SignatureConfig Signature;
};
// The omitempty on Signature does not remove the key from JSON. As in Go, it has no effect on a
// record-typed member, so an unset signature is still written out with its default values.
NORQ_RECORD(
    AuthConfig, "apidef", (Name, R"(bson:"name" json:"name" mapstructure:"name")"),
    (UseParam, R"(bson:"use_param" json:"use_param" mapstructure:"use_param")"),
    (ParamName, R"(bson:"param_name" json:"param_name" mapstructure:"param_name")"),
    (UseCookie, R"(bson:"use_cookie" json:"use_cookie" mapstructure:"use_cookie")"),
    (CookieName, R"(bson:"cookie_name" json:"cookie_name" mapstructure:"cookie_name")"),
    (DisableHeader, R"(bson:"disable_header" json:"disable_header" mapstructure:"disable_header")"),
    (AuthHeaderName,
     R"(bson:"auth_header_name" json:"auth_header_name" mapstructure:"auth_header_name")"),
    (UseCertificate,
     R"(bson:"use_certificate" json:"use_certificate" mapstructure:"use_certificate")"),
    (ValidateSignature,
     R"(bson:"validate_signature" json:"validate_signature" mapstructure:"validate_signature")"),
    (Signature, R"(bson:"signature" json:"signature,omitempty" mapstructure:"signature")"));
NORQ_RECORD_EXTERN(AuthConfig)

struct JWTValidation {
  bool Enabled = false;
  std::string SigningMethod;
  std::string Source;
  // The three skews are unsigned: they reach up to UINT64_MAX and cannot hold a negative number.
  // Arithmetic that mixes them with signed times needs care, since subtracting a larger value from
  // a smaller one wraps round.
  uint64_t IssuedAtValidationSkew = 0;
  uint64_t NotBeforeValidationSkew = 0;
  uint64_t ExpiresAtValidationSkew = 0;
  std::string IdentityBaseField;
};
NORQ_RECORD(JWTValidation, "apidef", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (SigningMethod, R"(bson:"signing_method" json:"signing_method")"),
            (Source, R"(bson:"source" json:"source")"),
            (IssuedAtValidationSkew,
             R"(bson:"issued_at_validation_skew" json:"issued_at_validation_skew")"),
            (NotBeforeValidationSkew,
             R"(bson:"not_before_validation_skew" json:"not_before_validation_skew")"),
            (ExpiresAtValidationSkew,
             R"(bson:"expires_at_validation_skew" json:"expires_at_validation_skew")"),
            (IdentityBaseField, R"(bson:"identity_base_field" json:"identity_base_field")"));
NORQ_RECORD_EXTERN(JWTValidation)

struct IntrospectionCache {
  bool Enabled = false;
  // A bare integer rather than a ReadableDuration like JWK::CacheTimeout, so the type says nothing
  // about the unit and the two must not be assigned to each other unconverted.
  int64_t Timeout = 0;
};
NORQ_RECORD(IntrospectionCache, "apidef", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Timeout, R"(bson:"timeout" json:"timeout")"));
NORQ_RECORD_EXTERN(IntrospectionCache)

struct Introspection {
  bool Enabled = false;
  std::string URL;
  std::string ClientID;
  std::string ClientSecret;
  std::string IdentityBaseField;
  // Held by value, so the cache settings are there to read even when introspection is off.
  IntrospectionCache Cache;
};
NORQ_RECORD(Introspection, "apidef", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (URL, R"(bson:"url" json:"url")"), (ClientID, R"(bson:"client_id" json:"client_id")"),
            (ClientSecret, R"(bson:"client_secret" json:"client_secret")"),
            (IdentityBaseField, R"(bson:"identity_base_field" json:"identity_base_field")"),
            (Cache, R"(bson:"cache" json:"cache")"));
NORQ_RECORD_EXTERN(Introspection)

struct Provider {
  JWTValidation JWT;
  // The type is qualified because the member has the same name. Unqualified, the name would change
  // its meaning inside the struct, which compilers may reject.
  apidef::Introspection Introspection;
};
NORQ_RECORD(Provider, "apidef", (JWT, R"(bson:"jwt" json:"jwt")"),
            (Introspection, R"(bson:"introspection" json:"introspection")"));
NORQ_RECORD_EXTERN(Provider)

struct ExternalOAuth {
  bool Enabled = false;
  // A nil slice is written as null and an empty one as [], so replacing one with the other alters
  // the output even though both hold no providers.
  Slice<Provider> Providers;
};
NORQ_RECORD(ExternalOAuth, "apidef", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Providers, R"(bson:"providers" json:"providers")"));
NORQ_RECORD_EXTERN(ExternalOAuth)

struct OIDProviderConfig {
  std::string Issuer;
  // Like a slice, an unset map is nil and is written as null, not as {}.
  Map<std::string, std::string> ClientIDs;
};
NORQ_RECORD(OIDProviderConfig, "apidef", (Issuer, R"(bson:"issuer" json:"issuer")"),
            (ClientIDs, R"(bson:"client_ids" json:"client_ids")"));
NORQ_RECORD_EXTERN(OIDProviderConfig)

struct OpenIDOptions {
  Slice<OIDProviderConfig> Providers;
  // Applies to the whole provider list, since it sits beside Providers and not in
  // OIDProviderConfig.
  bool SegregateByClient = false;
};
NORQ_RECORD(OpenIDOptions, "apidef", (Providers, R"(bson:"providers" json:"providers")"),
            (SegregateByClient, R"(bson:"segregate_by_client" json:"segregate_by_client")"));
NORQ_RECORD_EXTERN(OpenIDOptions)

// A JSON Web Key Set location. URL has no document annotation, so its
// document key is the lower-cased field name, which happens to be "url".
struct JWK {
  // Renaming this member would change its document key but not its JSON key, which is spelled out
  // in the record below.
  std::string URL;
  // Kept in nanoseconds, so five minutes is 300000000000. In a stored document it is a plain
  // 64-bit integer.
  ReadableDuration CacheTimeout;

  // defaultExpiration when CacheTimeout is 0 or below, else its whole
  // seconds.
  int64_t GetCacheTimeoutSeconds(int64_t defaultExpiration) const;
};
NORQ_RECORD(JWK, "apidef", (URL, R"(json:"url")"),
            (CacheTimeout, R"(bson:"cache_timeout" json:"cache_timeout")"));
NORQ_RECORD_EXTERN(JWK)

// ScopeToPolicy has no document annotation: its document key is
// "scopetopolicy".
struct ScopeClaim {
  std::string ScopeClaimName;
  Map<std::string, std::string> ScopeToPolicy;
};
// Adding a bson key for ScopeToPolicy would change the key it is stored under, and documents
// holding "scopetopolicy" would no longer fill the map. In JSON both members are left out when
// empty, so an unset ScopeClaim is written as {}.
NORQ_RECORD(ScopeClaim, "apidef",
            (ScopeClaimName, R"(bson:"scope_claim_name" json:"scope_claim_name,omitempty")"),
            (ScopeToPolicy, R"(json:"scope_to_policy,omitempty")"));
NORQ_RECORD_EXTERN(ScopeClaim)

struct Scopes {
  // APIDefinition picks one half by UseOpenID: OIDC when it is set, JWT otherwise. The choice is
  // made once Scopes as a whole is non-empty, so filling one half also affects callers that read
  // the other, who then get a blank claim instead of the older fields.
  ScopeClaim JWT;
  ScopeClaim OIDC;
};
// Both members are records, so omitempty does not drop them from JSON: an empty Scopes still shows
// "jwt" and "oidc", each as {}.
NORQ_RECORD(Scopes, "apidef", (JWT, R"(bson:"jwt" json:"jwt,omitempty")"),
            (OIDC, R"(bson:"oidc" json:"oidc,omitempty")"));
NORQ_RECORD_EXTERN(Scopes)

struct AccessRequestType : std::string {
  using std::string::string;
};
// A type of its own instead of an alias, which lets the description carry the name. A string
// literal converts to it implicitly but a std::string object does not. std::string has no virtual
// destructor, so such a value must not be deleted through a std::string pointer.
NORQ_NAMED(AccessRequestType, "apidef", "AccessRequestType");

// Separate from AccessRequestType, so a value of one kind does not pass silently as the other even
// though both are strings underneath.
struct AuthorizeRequestType : std::string {
  using std::string::string;
};
NORQ_NAMED(AuthorizeRequestType, "apidef", "AuthorizeRequestType");

// The definition's OAuth settings (field Oauth2Meta, "oauth_meta"), a record
// the gateways declare in place.
struct OAuthMeta {
  Slice<AccessRequestType> AllowedAccessTypes;
  Slice<AuthorizeRequestType> AllowedAuthorizeTypes;
  // Its key in both forms is "auth_login_redirect", shorter than the member name, so searching
  // stored data for the member name finds nothing.
  std::string AuthorizeLoginRedirect;
};
NORQ_RECORD(OAuthMeta, "apidef",
            (AllowedAccessTypes, R"(bson:"allowed_access_types" json:"allowed_access_types")"),
            (AllowedAuthorizeTypes,
             R"(bson:"allowed_authorize_types" json:"allowed_authorize_types")"),
            (AuthorizeLoginRedirect, R"(bson:"auth_login_redirect" json:"auth_login_redirect")"));
NORQ_RECORD_EXTERN(OAuthMeta)

// The definition's basic-auth settings (field BasicAuth, "basic_auth"),
// declared in place by the gateways.
struct BasicAuthMeta {
  bool DisableCaching = false;
  // A bare number whose type carries no unit. An unset value and an explicit 0 look the same after
  // decoding.
  GoInt CacheTTL = 0;
  bool ExtractFromBody = false;
  // Both patterns are kept as source text. Nothing in this struct compiles them, so a malformed
  // pattern passes through decoding and shows up where it is first used.
  std::string BodyUserRegexp;
  std::string BodyPasswordRegexp;
};
NORQ_RECORD(BasicAuthMeta, "apidef",
            (DisableCaching, R"(bson:"disable_caching" json:"disable_caching")"),
            (CacheTTL, R"(bson:"cache_ttl" json:"cache_ttl")"),
            (ExtractFromBody, R"(bson:"extract_from_body" json:"extract_from_body")"),
            (BodyUserRegexp, R"(bson:"body_user_regexp" json:"body_user_regexp")"),
            (BodyPasswordRegexp, R"(bson:"body_password_regexp" json:"body_password_regexp")"));
NORQ_RECORD_EXTERN(BasicAuthMeta)

// Whom to tell about OAuth key changes, and the secret that proves the
// message comes from the gateway.
struct NotificationsManager {
  std::string SharedSecret;
  // The key is "oauth_on_keychange_url", whose words are in a different order from the member
  // name.
  std::string OAuthKeyChangeURL;

  // Posts notification (any described value) as JSON to OAuthKeyChangeURL,
  // retrying on failure; count is the number of attempts made so far and
  // wait says whether to pause before this one. Blocks the calling thread
  // for the whole exchange, retries included; failures are only logged.
  void SendRequest(bool wait, GoInt count, const Dynamic& notification) const;
};
NORQ_RECORD(NotificationsManager, "apidef",
            (SharedSecret, R"(bson:"shared_secret" json:"shared_secret")"),
            (OAuthKeyChangeURL, R"(bson:"oauth_on_keychange_url" json:"oauth_on_keychange_url")"));
NORQ_RECORD_EXTERN(NotificationsManager)

struct RequestSigningMeta {
  bool IsEnabled = false;
  std::string Secret;
  std::string KeyId;
  std::string Algorithm;
  // The names keep the order in which they were listed. An unset list is nil and is written as
  // null.
  Slice<std::string> HeaderList;
  std::string CertificateId;
  std::string SignatureHeader;
};
NORQ_RECORD(RequestSigningMeta, "apidef", (IsEnabled, R"(bson:"is_enabled" json:"is_enabled")"),
            (Secret, R"(bson:"secret" json:"secret")"), (KeyId, R"(bson:"key_id" json:"key_id")"),
            (Algorithm, R"(bson:"algorithm" json:"algorithm")"),
            (HeaderList, R"(bson:"header_list" json:"header_list")"),
            (CertificateId, R"(bson:"certificate_id" json:"certificate_id")"),
            (SignatureHeader, R"(bson:"signature_header" json:"signature_header")"));
NORQ_RECORD_EXTERN(RequestSigningMeta)

struct AuthProviderCode : std::string {
  using std::string::string;
};
NORQ_NAMED(AuthProviderCode, "apidef", "AuthProviderCode");

struct SessionProviderCode : std::string {
  using std::string::string;
};
NORQ_NAMED(SessionProviderCode, "apidef", "SessionProviderCode");

// Shared by AuthProviderMeta and SessionProviderMeta, so a change here affects both, while their
// Name members have separate types.
struct StorageEngineCode : std::string {
  using std::string::string;
};
NORQ_NAMED(StorageEngineCode, "apidef", "StorageEngineCode");

struct AuthProviderMeta {
  AuthProviderCode Name;
  StorageEngineCode StorageEngine;
  // The values are Dynamic, so their types are known at run time and not checked by the
  // description. Code that reads an entry has to test what it holds first.
  Map<std::string, Dynamic> Meta;
};
NORQ_RECORD(AuthProviderMeta, "apidef", (Name, R"(bson:"name" json:"name")"),
            (StorageEngine, R"(bson:"storage_engine" json:"storage_engine")"),
            (Meta, R"(bson:"meta" json:"meta")"));
NORQ_RECORD_EXTERN(AuthProviderMeta)

struct SessionProviderMeta {
  SessionProviderCode Name;
  StorageEngineCode StorageEngine;
  Map<std::string, Dynamic> Meta;
};
// The same three keys as AuthProviderMeta, so the two look alike when encoded. They are told apart
// by the key they are stored under, not by their content, and a change to one layout is not
// carried over to the other.
NORQ_RECORD(SessionProviderMeta, "apidef", (Name, R"(bson:"name" json:"name")"),
            (StorageEngine, R"(bson:"storage_engine" json:"storage_engine")"),
            (Meta, R"(bson:"meta" json:"meta")"));
NORQ_RECORD_EXTERN(SessionProviderMeta)

}  // namespace norq::gateway::apidef
