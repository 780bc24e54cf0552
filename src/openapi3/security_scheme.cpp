/*
 * Checks that a security scheme and its OAuth flows hold just the fields their type calls for, and
 * declares how these objects map to JSON. SecurityScheme::Validate picks the rules from Type, and
 * for oauth2 goes on to OAuthFlows::Validate, which hands each flow that is present to
 * OAuthFlow::validate along with its kind. That applies the URL rules of the kind and ends in
 * OAuthFlow::Validate for the rest. Validation options travel down in the context, and the first
 * failure ends the walk.
 */
#include "openapi3/security_scheme.h"

#include "base/gofmt.h"
#include "openapi3/object_codec.h"
#include "openapi3/uri.h"

namespace norq::openapi3 {

// Scopes alone is tagged to be written at all times. The other named fields are left out when
// empty, so a missing URL and an empty one read the same to the checks below.
NORQ_RECORD(OAuthFlowBis, "openapi3", (Extensions, R"(json:"-")"),
            (Origin, R"(json:"__origin__,omitempty")"),
            (AuthorizationURL, R"(json:"authorizationUrl,omitempty")"),
            (TokenURL, R"(json:"tokenUrl,omitempty")"),
            (RefreshURL, R"(json:"refreshUrl,omitempty")"),
            (Scopes, R"(json:"scopes" oas:"always")"));
NORQ_RECORD(OAuthFlowsBis, "openapi3", (Extensions, R"(json:"-")"),
            (Origin, R"(json:"__origin__,omitempty")"), (Implicit, R"(json:"implicit,omitempty")"),
            (Password, R"(json:"password,omitempty")"),
            (ClientCredentials, R"(json:"clientCredentials,omitempty")"),
            (AuthorizationCode, R"(json:"authorizationCode,omitempty")"));
NORQ_RECORD(SecuritySchemeBis, "openapi3", (Extensions, R"(json:"-")"),
            (Origin, R"(json:"__origin__,omitempty")"), (Type, R"(json:"type,omitempty")"),
            (Description, R"(json:"description,omitempty")"), (Name, R"(json:"name,omitempty")"),
            (In, R"(json:"in,omitempty")"), (Scheme, R"(json:"scheme,omitempty")"),
            (BearerFormat, R"(json:"bearerFormat,omitempty")"),
            (Flows, R"(json:"flows,omitempty")"),
            (OpenIdConnectUrl, R"(json:"openIdConnectUrl,omitempty")"));

NORQ_OPENAPI3_OBJECT_CODEC(OAuthFlow, true)
NORQ_OPENAPI3_OBJECT_CODEC(OAuthFlows, true)
NORQ_OPENAPI3_OBJECT_CODEC(SecurityScheme, true)

SecurityScheme& SecurityScheme::WithType(std::string v) {
  // The setters check nothing: a bad value or a wrong combination shows up only in Validate. Each
  // returns the object itself, so calls can be chained.
  Type = std::move(v);
  return *this;
}
SecurityScheme& SecurityScheme::WithDescription(std::string v) {
  Description = std::move(v);
  return *this;
}
SecurityScheme& SecurityScheme::WithName(std::string v) {
  Name = std::move(v);
  return *this;
}
SecurityScheme& SecurityScheme::WithIn(std::string v) {
  In = std::move(v);
  return *this;
}
SecurityScheme& SecurityScheme::WithScheme(std::string v) {
  Scheme = std::move(v);
  return *this;
}
SecurityScheme& SecurityScheme::WithBearerFormat(std::string v) {
  BearerFormat = std::move(v);
  return *this;
}

}  // namespace norq::openapi3

namespace norq::openapi3 {

// Works in two stages: the Type branch sets flags, then each flag both demands its own fields and
// forbids them to other types. For example, 'http' with scheme 'bearer' may carry BearerFormat,
// while 'http' with 'basic' and a BearerFormat is refused.
base::Error SecurityScheme::Validate(const base::Context& c,
                                     const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  // For openIdConnect all three stay false, so such a scheme falls under every "can't have" rule
  // below.
  bool api_key = false, oauth2 = false, bearer = false;
  if (Type == "http") {
    if (Scheme != "basic" && Scheme != "bearer" && Scheme != "digest" && Scheme != "negotiate") {
      return base::Errorf("security scheme of type 'http' has invalid 'scheme' value %q", Scheme);
    }
    bearer = Scheme == "bearer";
  } else if (Type == "apiKey") {
    api_key = true;
  } else if (Type == "oauth2") {
    oauth2 = true;
  } else if (Type == "openIdConnect") {
    if (OpenIdConnectUrl.empty()) {
      return base::Errorf("no OIDC URL found for openIdConnect security scheme %q", Name);
    }
  } else {
    return base::Errorf("security scheme 'type' can't be %q", Type);
  }
  if (api_key) {
    if (In != "query" && In != "header" && In != "cookie") {
      return base::Errorf(
          "security scheme of type 'apiKey' should have 'in'. It can be 'query', 'header' or "
          "'cookie', not %q",
          In);
    }
    if (Name.empty()) return base::New("security scheme of type 'apiKey' should have 'name'");
  } else {
    if (!In.empty()) return base::Errorf("security scheme of type %q can't have 'in'", Type);
    if (!Name.empty()) return base::Errorf("security scheme of type %q can't have 'name'", Type);
  }
  if (!bearer && !BearerFormat.empty()) {
    return base::Errorf("security scheme of type %q can't have 'bearerFormat'", Type);
  }
  if (oauth2) {
    // The null test has to come before the call through Flows. An oauth2 scheme without flows
    // fails here, and any other type fails if it has them.
    if (!Flows) return base::Errorf("security scheme of type %q should have 'flows'", Type);
    if (auto err = Flows->Validate(ctx)) {
      return base::Errorf("security scheme 'flow' is invalid: %w", err);
    }
  } else if (Flows) {
    return base::Errorf("security scheme of type %q can't have 'flows'", Type);
  }
  return validateExtensions(ctx, Extensions);
}

base::Error OAuthFlows::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  struct Flow {
    // A reference to the member, not a copy of the pointer. It is good only while this OAuthFlows
    // lives, which covers the loop.
    const reflect::Ptr<OAuthFlow>& flow;
    OAuthFlowKind kind;
    const char* message;
  };
  for (const Flow& f :
       {Flow{Implicit, OAuthFlowKind::kImplicit, "the OAuth flow 'implicit' is invalid: %w"},
        Flow{Password, OAuthFlowKind::kPassword, "the OAuth flow 'password' is invalid: %w"},
        Flow{ClientCredentials, OAuthFlowKind::kClientCredentials,
             "the OAuth flow 'clientCredentials' is invalid: %w"},
        Flow{AuthorizationCode, OAuthFlowKind::kAuthorizationCode,
             "the OAuth flow 'authorizationCode' is invalid: %w"}}) {
    // An absent flow is no error, so an object with none of the four passes.
    if (!f.flow) continue;
    if (auto err = f.flow->validate(ctx, f.kind)) return base::Errorf(f.message, err);
  }
  return validateExtensions(ctx, Extensions);
}

namespace {

// One URL of a flow: required, forbidden or optional by kind.
base::Error CheckFlowURL(const std::string& url, bool required, std::string_view field) {
  // The flag has just two outcomes: true means the URL must be there, false means it must not.
  // Past these lines a non-empty url is therefore a required one.
  if (required && url.empty()) return base::Errorf("field '%s' is empty or missing", field);
  if (!required && !url.empty()) return base::Errorf("field '%s' should not be set", field);
  if (!url.empty()) {
    URI u;
    // Only the syntax counts and the parsed result is dropped. A relative reference such as
    // "/token" parses, so it is accepted.
    if (auto err = ParseURI(url, &u)) return base::Errorf("field '%s' is invalid: %w", field, err);
  }
  return {};
}

}  // namespace

base::Error OAuthFlow::validate(const base::Context& c, OAuthFlowKind kind,
                                const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  // Implicit needs only the authorization URL, password and clientCredentials only the token URL,
  // and authorizationCode both. A password flow with an authorizationUrl thus fails with "should
  // not be set".
  bool auth_url = kind == OAuthFlowKind::kImplicit || kind == OAuthFlowKind::kAuthorizationCode;
  bool token_url = kind != OAuthFlowKind::kImplicit;
  if (auto err = CheckFlowURL(AuthorizationURL, auth_url, "authorizationUrl")) return err;
  if (auto err = CheckFlowURL(TokenURL, token_url, "tokenUrl")) return err;
  return Validate(ctx);
}

// Called directly, this skips the URL rules that depend on the kind, since it has no kind to go
// by.
base::Error OAuthFlow::Validate(const base::Context& c, const ValidationOptionList& opts) const {
  base::Context ctx = WithValidationOptions(c, opts);
  if (!RefreshURL.empty()) {
    URI u;
    if (auto err = ParseURI(RefreshURL, &u)) {
      return base::Errorf("field 'refreshUrl' is invalid: %w", err);
    }
  }
  // Nil and empty differ here: a scopes map with no entries passes, and only one that was never
  // set fails.
  if (Scopes.IsNil()) return base::New("field 'scopes' is missing");
  return validateExtensions(ctx, Extensions);
}

}  // namespace norq::openapi3
