/*
 * Moves values between the gateway's scheme records and the classic API definition. Each Fill
 * overwrites a record from the classic side and its ExtractTo writes the same fields back, so a
 * field added to one of the pair must be added to the other or a round trip loses it. Import
 * instead starts from the document's scheme and sets just the flag and a source.
 */
#include "gateway/apidef/oas/authentication_schemes.h"

#include "gateway/apidef/oas/oas_frame.h"

namespace norq::gateway::apidef::oas {

// One instance line stands here for each NORQ_RECORD_EXTERN of the header, in the same order.
NORQ_RECORD_INSTANCE(Token)
NORQ_RECORD_INSTANCE(JWK)
NORQ_RECORD_INSTANCE(JTIValidation)
NORQ_RECORD_INSTANCE(CustomClaimValidationConfig)
NORQ_RECORD_INSTANCE(JWT)
NORQ_RECORD_INSTANCE(ExtractCredentialsFromBody)
NORQ_RECORD_INSTANCE(Basic)
NORQ_RECORD_INSTANCE(Notifications)
NORQ_RECORD_INSTANCE(OAuth)
NORQ_RECORD_INSTANCE(JWTValidation)
NORQ_RECORD_INSTANCE(IntrospectionCache)
NORQ_RECORD_INSTANCE(Introspection)
NORQ_RECORD_INSTANCE(OAuthProvider)
NORQ_RECORD_INSTANCE(ExternalOAuth)

namespace {

// Makes a new source on each call, so the records do not share one header block.
reflect::Ptr<AuthSource> authorizationHeader() {
  return reflect::Ptr<AuthSource>::Make(AuthSource{true, "Authorization"});
}

}  // namespace

// Only the location is passed on: for {"in":"query","name":"k"} an empty record gets an unnamed
// query source, and the name k is not copied.
void Token::Import(const openapi3::SecurityScheme& scheme, bool enable) {
  Enabled = reflect::Ptr<bool>::Make(enable);
  AuthSources.Import(scheme.In);
}

void JWT::Import(bool enable) {
  Enabled = enable;
  // Replaces the whole header block, with any name it had; cookie and query sources are not
  // touched.
  AuthSources.Header = authorizationHeader();
}

// An empty list leaves its single-value field alone. The lists are only read, so a second call
// changes nothing more.
void JWT::Normalize() {
  if (!BasePolicyClaims.empty()) PolicyFieldName = BasePolicyClaims[0];
  if (!SubjectClaims.empty()) IdentityBaseField = SubjectClaims[0];
  if (Scopes && !Scopes->Claims.empty()) Scopes->ClaimName = Scopes->Claims[0];
}

void ExtractCredentialsFromBody::Fill(const apidef::APIDefinition& api) {
  Enabled = api.BasicAuth.ExtractFromBody;
  UserRegexp = api.BasicAuth.BodyUserRegexp;
  PasswordRegexp = api.BasicAuth.BodyPasswordRegexp;
}

void ExtractCredentialsFromBody::ExtractTo(apidef::APIDefinition* api) const {
  api->BasicAuth.ExtractFromBody = Enabled;
  api->BasicAuth.BodyUserRegexp = UserRegexp;
  api->BasicAuth.BodyPasswordRegexp = PasswordRegexp;
}

void Basic::Import(bool enable) {
  Enabled = enable;
  AuthSources.Header = authorizationHeader();
}

void Notifications::Fill(const apidef::NotificationsManager& classic) {
  SharedSecret = classic.SharedSecret;
  OnKeyChangeURL = classic.OAuthKeyChangeURL;
}

void Notifications::ExtractTo(apidef::NotificationsManager* classic) const {
  classic->SharedSecret = SharedSecret;
  classic->OAuthKeyChangeURL = OnKeyChangeURL;
}

void OAuth::Import(bool enable) {
  Enabled = enable;
  AuthSources.Header = authorizationHeader();
}

// The qualifier is needed: inside this namespace the bare name means the record itself, not the
// classic type.
void JWTValidation::Fill(const apidef::JWTValidation& classic) {
  Enabled = classic.Enabled;
  SigningMethod = classic.SigningMethod;
  Source = classic.Source;
  IdentityBaseField = classic.IdentityBaseField;
  IssuedAtValidationSkew = classic.IssuedAtValidationSkew;
  NotBeforeValidationSkew = classic.NotBeforeValidationSkew;
  ExpiresAtValidationSkew = classic.ExpiresAtValidationSkew;
}

void JWTValidation::ExtractTo(apidef::JWTValidation* classic) const {
  classic->Enabled = Enabled;
  classic->SigningMethod = SigningMethod;
  classic->Source = Source;
  classic->IdentityBaseField = IdentityBaseField;
  classic->IssuedAtValidationSkew = IssuedAtValidationSkew;
  classic->NotBeforeValidationSkew = NotBeforeValidationSkew;
  classic->ExpiresAtValidationSkew = ExpiresAtValidationSkew;
}

void IntrospectionCache::Fill(const apidef::IntrospectionCache& classic) {
  Enabled = classic.Enabled;
  Timeout = classic.Timeout;
}

void IntrospectionCache::ExtractTo(apidef::IntrospectionCache* classic) const {
  classic->Enabled = Enabled;
  classic->Timeout = Timeout;
}

void Introspection::Fill(const apidef::Introspection& classic) {
  Enabled = classic.Enabled;
  URL = classic.URL;
  ClientID = classic.ClientID;
  ClientSecret = classic.ClientSecret;
  IdentityBaseField = classic.IdentityBaseField;
  // The block may be an existing one; its Fill assigns both fields, so no old value survives in
  // it.
  fillBlock(Cache, [&](IntrospectionCache& c) { c.Fill(classic.Cache); });
}

void Introspection::ExtractTo(apidef::Introspection* classic) const {
  classic->Enabled = Enabled;
  classic->URL = URL;
  classic->ClientID = ClientID;
  classic->ClientSecret = ClientSecret;
  classic->IdentityBaseField = IdentityBaseField;
  if (Cache) Cache->ExtractTo(&classic->Cache);
}

}  // namespace norq::gateway::apidef::oas
