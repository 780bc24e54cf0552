/*
 * Checks the scope-check and token-exchange settings of the vendor OAuth2 schemes and returns the
 * first error found. ValidateOAuth2Schemes gathers the active exchange blocks once and then takes
 * the schemes one by one. For a scheme, validateTokenExchange goes through the providers in order
 * and ends with the audience check, which has to see them together. Provider names and issuer
 * owners are tracked per scheme, so duplicates count within one scheme and not across schemes.
 */
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/gofmt.h"
#include "gateway/apidef/oas/oas.h"
#include "gateway/apidef/oas/oauth2.h"
#include "gateway/regexp/expression.h"

namespace norq::gateway::apidef::oas {

namespace {

// The final dot belongs to the marker, so the name without it is not taken for a variable.
constexpr std::string_view kContextVariableMarker = "$vorl_context.";
constexpr std::string_view kIssuerRegexPrefix = "regex:";

constexpr std::string_view kScopeSourceOperation = "operation";
constexpr std::string_view kScopeSourceGlobal = "global";
constexpr std::string_view kScopeSourceUnion = "union";

constexpr std::string_view kClientSecretBasic = "client_secret_basic";
constexpr std::string_view kClientSecretPost = "client_secret_post";
constexpr std::string_view kPrivateKeyJWT = "private_key_jwt";

constexpr std::string_view kCacheModeDerived = "derived";
constexpr std::string_view kCacheModeStatic = "static";

// The form keys the gateway itself sends to a token endpoint, which a
// provider's custom parameters may not replace.
struct ReservedFormKeys {
  // Goes into the error text only, to tell the user which grant reserves the key.
  std::string_view label;
  // Matched exactly, so a key written in another case is a different key.
  std::set<std::string_view> keys;
};
const ReservedFormKeys oauth2ReservedExchangeFormKeys{
    "RFC 8693",
    {"grant_type", "subject_token", "subject_token_type", "requested_token_type", "audience",
     "resource", "scope", "actor_token", "actor_token_type", "client_id", "client_secret",
     "client_assertion", "client_assertion_type"}};
// Leaves out "audience" and "resource", so a JWT-bearer provider may send them as custom
// parameters, while the set above refuses them.
const ReservedFormKeys oauth2ReservedJWTBearerFormKeys{
    "RFC 7523 jwt-bearer",
    {"grant_type", "assertion", "scope", "client_id", "client_secret", "client_assertion",
     "client_assertion_type"}};

// One active exchange block of the definition: the operation id or the
// MCP primitive's name, and the audience it asks for.
struct exchangeOverride {
  std::string label;
  std::string audience;
};

// Null entries and inactive exchanges are passed over. A block with an empty audience is kept,
// because validateAudience needs to know that it exists.
std::vector<exchangeOverride> exchangeOverrides(const Middleware* mw) {
  std::vector<exchangeOverride> out;
  if (mw == nullptr) return out;
  for (const auto& [id, op] : mw->Operations) {
    if (op && OAuth2Exchange::IsActive(op->Exchange.get())) {
      out.push_back({id, op->Exchange->Audience});
    }
  }
  for (const MCPPrimitives* primitives : {&mw->McpTools, &mw->McpResources, &mw->McpPrompts}) {
    for (const auto& [name, p] : *primitives) {
      if (p && OAuth2Exchange::IsActive(p->Operation.Exchange.get())) {
        out.push_back({name, p->Operation.Exchange->Audience});
      }
    }
  }
  // Sorting by label makes the block named in an audience error the first in label order, not the
  // first one visited. Equal labels keep the order of the loops above: operations, tools,
  // resources, prompts.
  std::stable_sort(
      out.begin(), out.end(),
      [](const exchangeOverride& a, const exchangeOverride& b) { return a.label < b.label; });
  return out;
}

base::Error validateScopeCheck(const std::string& scheme, const OAuth2ScopeCheck* check) {
  // A disabled block passes whatever its source says, and an empty source passes as unset.
  if (check == nullptr || !check->Enabled || check->ScopeSource.empty()) return {};
  const std::string& source = check->ScopeSource;
  if (source == kScopeSourceOperation || source == kScopeSourceGlobal ||
      source == kScopeSourceUnion) {
    return {};
  }
  return base::Errorf(
      "oauth2 scheme %q: scopeCheck.scopeSource %q is invalid (expected %q, %q or %q)", scheme,
      source, kScopeSourceOperation, kScopeSourceGlobal, kScopeSourceUnion);
}

// The text between "://" and the path, query or fragment: the user
// information, host and port.
std::string_view authorityOf(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos) return {};
  std::string_view rest = url.substr(sep + 3);
  return rest.substr(0, rest.find_first_of("/?#"));
}

base::Error validateTokenEndpoint(const std::string& scheme, const OAuth2TokenExchangeProvider& p) {
  const std::string& endpoint = p.TokenEndpoint;
  if (endpoint.empty()) {
    return base::Errorf("oauth2 scheme %q: tokenExchange.provider %q has empty tokenEndpoint",
                        scheme, p.Name);
  }
  // The gateway sends its client credentials to this endpoint: a request
  // must not be able to choose the scheme or the host through a context
  // variable, so variables may stand only in the path or the query.
  if (authorityOf(endpoint).find(kContextVariableMarker) != std::string_view::npos) {
    return base::Errorf(
        "oauth2 scheme %q: tokenExchange.provider %q tokenEndpoint must name a fixed scheme and "
        "host; context variables may appear only after the host",
        scheme, p.Name);
  }
  // Also catches an endpoint without "://", for which authorityOf returned an empty view and the
  // marker check found nothing.
  if (!IsAbsoluteHTTPURL(endpoint)) {
    return base::Errorf(
        "oauth2 scheme %q: tokenExchange.provider %q tokenEndpoint must be an absolute http(s) "
        "URL",
        scheme, p.Name);
  }
  return {};
}

base::Error validateClientAuth(const std::string& scheme, const OAuth2TokenExchangeProvider& p) {
  // Must come first: the checks below dereference ClientAuth.
  if (!p.ClientAuth || p.ClientAuth->ClientID.empty()) {
    return base::Errorf("oauth2 scheme %q: tokenExchange.provider %q has empty clientAuth.clientId",
                        scheme, p.Name);
  }
  const std::string& method = p.ClientAuth->Method;
  // The certificate is demanded for this method alone, as it signs the client assertion; the other
  // methods pass without one.
  if (method == kPrivateKeyJWT && p.ClientAuth->CertID.empty()) {
    return base::Errorf(
        "oauth2 scheme %q: tokenExchange.provider %q clientAuth.method %q requires a certId to "
        "sign the client assertion",
        scheme, p.Name, kPrivateKeyJWT);
  }
  // An empty method is accepted as unset.
  if (!method.empty() && method != kClientSecretBasic && method != kClientSecretPost &&
      method != kPrivateKeyJWT) {
    return base::Errorf(
        "oauth2 scheme %q: tokenExchange.provider %q clientAuth.method %q is unsupported; valid "
        "values are %q, %q and %q",
        scheme, p.Name, method, kClientSecretBasic, kClientSecretPost, kPrivateKeyJWT);
  }
  return {};
}

// issuerOwners maps a literal issuer to the provider that named it first,
// across the providers of one scheme.
base::Error validateIssuers(const std::string& scheme, const OAuth2TokenExchangeProvider& p,
                            std::map<std::string, std::string>* issuerOwners) {
  for (const std::string& issuer : p.Issuers) {
    if (issuer.empty()) continue;
    if (issuer.starts_with(kIssuerRegexPrefix)) {
      // A view into the issuer string, which lives in the provider and so outlasts the loop body.
      std::string_view pattern = std::string_view(issuer).substr(kIssuerRegexPrefix.size());
      if (!pattern.starts_with("^") || !pattern.ends_with("$")) {
        return base::Errorf(
            "oauth2 scheme %q: tokenExchange.provider %q issuers regex %q must be anchored "
            "(^\u2026$)",
            scheme, p.Name, pattern);
      }
      // Compiled just to learn whether the pattern is valid; the result is dropped.
      std::shared_ptr<const regexp::Expression> compiled;
      if (auto err = regexp::Expression::Compile(pattern, regexp::Expression::Syntax::kPerl, false,
                                                 &compiled)) {
        return base::Errorf(
            "oauth2 scheme %q: tokenExchange.provider %q issuers regex %q does not compile: %v",
            scheme, p.Name, pattern, err);
      }
      // Patterns are not entered in issuerOwners, so the duplicate check below covers literal
      // issuers only.
      continue;
    }
    // emplace keeps an existing entry, so on a clash owner->second is still the provider that came
    // first. An issuer listed twice by one provider clashes as well, and the message then gives
    // that name twice.
    auto [owner, fresh] = issuerOwners->emplace(issuer, p.Name);
    if (!fresh) {
      return base::Errorf(
          "oauth2 scheme %q: duplicate issuer %q configured on tokenExchange.providers %q and %q",
          scheme, issuer, owner->second, p.Name);
    }
  }
  return {};
}

base::Error validateProvider(const std::string& scheme, const OAuth2TokenExchangeProvider& p,
                             std::map<std::string, std::string>* issuerOwners) {
  // Refusing unknown grants first means that the choice of reserved keys below only has to tell
  // JWT-bearer from the rest. An empty grant type passes.
  if (p.GrantType != "" && p.GrantType != kGrantTypeTokenExchange &&
      p.GrantType != kGrantTypeJWTBearer) {
    return base::Errorf(
        "oauth2 scheme %q: tokenExchange.provider %q grantType %q is invalid; valid values are "
        "%q and %q",
        scheme, p.Name, p.GrantType, kGrantTypeTokenExchange, kGrantTypeJWTBearer);
  }
  if (auto err = validateTokenEndpoint(scheme, p)) return err;
  if (auto err = validateClientAuth(scheme, p)) return err;
  if (auto err = validateIssuers(scheme, p, issuerOwners)) return err;
  // The set depends on the grant: "audience" as a custom parameter is refused for token exchange
  // and allowed for JWT-bearer.
  const ReservedFormKeys& reserved = OAuth2TokenExchangeProvider::IsJWTBearer(&p)
                                         ? oauth2ReservedJWTBearerFormKeys
                                         : oauth2ReservedExchangeFormKeys;
  for (const auto& [key, value] : p.CustomParams) {
    if (reserved.keys.contains(key)) {
      return base::Errorf(
          "oauth2 scheme %q: tokenExchange.provider %q customParams cannot override reserved %s "
          "wire key %q",
          scheme, p.Name, reserved.label, key);
    }
  }
  // A missing cache block and an empty mode both pass as unset.
  if (p.Cache && !p.Cache->Mode.empty() && p.Cache->Mode != kCacheModeDerived &&
      p.Cache->Mode != kCacheModeStatic) {
    return base::Errorf(
        "oauth2 scheme %q: tokenExchange.provider %q cache.mode %q is invalid; valid values are "
        "%q and %q",
        scheme, p.Name, p.Cache->Mode, kCacheModeDerived, kCacheModeStatic);
  }
  return {};
}

// An exchange needs an audience from somewhere: the exchange block, a
// provider's default target, or a JWT-bearer provider (which asks for
// none).
base::Error validateAudience(const std::string& scheme, const OAuth2TokenExchange& te,
                             const std::vector<exchangeOverride>& overrides) {
  // One provider that needs no audience, or has a default one, settles the question for the whole
  // scheme.
  for (const OAuth2TokenExchangeProvider& p : te.Providers) {
    if (OAuth2TokenExchangeProvider::IsJWTBearer(&p)) return {};
    if (p.DefaultTarget && !p.DefaultTarget->Audience.empty()) return {};
  }
  // Without an active exchange block there is nothing that would need an audience.
  if (overrides.empty()) return {};
  for (const exchangeOverride& o : overrides) {
    if (!o.audience.empty()) return {};
  }
  // Reached only when the listed blocks all have an empty audience, so front() exists and is one
  // of them.
  return base::Errorf(
      "oauth2 scheme %q: exchange on %q resolves no audience \u2014 every tokenExchange provider "
      "uses the %q grant and none sets defaultTarget.audience; set an audience on this exchange "
      "block or a provider defaultTarget.audience",
      scheme, overrides.front().label, kGrantTypeTokenExchange);
}

base::Error validateTokenExchange(const std::string& scheme, const OAuth2TokenExchange* te,
                                  const std::vector<exchangeOverride>& overrides) {
  // A disabled exchange is not checked further, so its providers may be incomplete.
  if (te == nullptr || !te->Enabled) return {};
  if (te->Providers.empty()) {
    return base::Errorf("oauth2 scheme %q: tokenExchange.enabled is true but providers[] is empty",
                        scheme);
  }
  std::set<std::string> names;
  // Shared by the calls to validateProvider below, which is how an issuer of one provider is
  // compared with those of the providers before it.
  std::map<std::string, std::string> issuerOwners;
  for (size_t i = 0; i < te->Providers.size(); ++i) {
    const OAuth2TokenExchangeProvider& p = te->Providers[i];
    // With no name to quote, the message gives the position, counted from 0. The later checks
    // identify a provider by its name, so this one and the duplicate check have to come before
    // them.
    if (p.Name.empty()) {
      return base::Errorf("oauth2 scheme %q: tokenExchange.providers[%d].name is required", scheme,
                          static_cast<int64_t>(i));
    }
    if (!names.insert(p.Name).second) {
      return base::Errorf("oauth2 scheme %q: duplicate tokenExchange.provider name %q", scheme,
                          p.Name);
    }
    if (auto err = validateProvider(scheme, p, &issuerOwners)) return err;
  }
  return validateAudience(scheme, *te, overrides);
}

}  // namespace

base::Error OAS::ValidateOAuth2Schemes() {
  oas::SecuritySchemes* schemes = getVorlSecuritySchemes();
  if (schemes == nullptr) return {};
  std::vector<exchangeOverride> overrides;
  // Gathered once because the exchange blocks belong to the definition and not to a scheme; the
  // same list is held against each scheme. A null middleware gives an empty list.
  if (auto ext = GetVorlExtension()) overrides = exchangeOverrides(ext->Middleware.get());
  for (const auto& [name, value] : *schemes) {
    // Uses asOAuth2Scheme and not GetVorlOAuth2Config, so validation does not replace raw entries
    // with typed ones.
    reflect::Ptr<OAuth2> scheme = asOAuth2Scheme(value);
    // Skips entries of other methods, for which the record is null. The scheme's own Enabled flag
    // is not consulted, so the blocks of a disabled scheme are checked too.
    if (!OAuth2::HasContent(scheme.get())) continue;
    if (auto err = validateScopeCheck(name, scheme->ScopeCheck.get())) return err;
    if (auto err = validateTokenExchange(name, scheme->TokenExchange.get(), overrides)) {
      return err;
    }
  }
  return {};
}

}  // namespace norq::gateway::apidef::oas
