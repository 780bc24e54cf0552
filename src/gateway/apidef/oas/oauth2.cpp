/*
 * Answers small questions about OAuth2 settings and tests whether text is an absolute HTTP URL.
 * The record queries take pointers and accept null, so callers can pass an absent block directly.
 * The URL test parses the text, cuts user information from the authority and hands the rest to
 * validHostPort.
 */
#include "gateway/apidef/oas/oauth2.h"

#include "openapi3/uri.h"

namespace norq::gateway::apidef::oas {

// Each instance pairs with a NORQ_RECORD_EXTERN in the header, so the two lists must change
// together.
NORQ_RECORD_INSTANCE(OAuth2PRM)
NORQ_RECORD_INSTANCE(OAuth2ClientAuth)
NORQ_RECORD_INSTANCE(OAuth2DefaultTarget)
NORQ_RECORD_INSTANCE(OAuth2ExchangeCache)
NORQ_RECORD_INSTANCE(OAuth2TokenExchangeProvider)
NORQ_RECORD_INSTANCE(OAuth2TokenExchange)
NORQ_RECORD_INSTANCE(OAuth2)

std::string OAuth2PRM::GetWellKnownPath(const OAuth2PRM* prm) {
  if (prm != nullptr && !prm->WellKnownPath.empty()) return prm->WellKnownPath;
  return std::string(kOAuth2DefaultWellKnownPath);
}

bool OAuth2PRM::IsAutoDeriveScopes(const OAuth2PRM* prm) {
  return prm == nullptr || !prm->AutoDeriveScopes || *prm->AutoDeriveScopes;
}

bool OAuth2PRM::IsMirrorMode(const OAuth2PRM* prm, bool isMCP) {
  return prm != nullptr && prm->Enabled && prm->Resource.empty() &&
         prm->AuthorizationServers.empty() && isMCP;
}

bool OAuth2TokenExchangeProvider::IsJWTBearer(const OAuth2TokenExchangeProvider* p) {
  return p != nullptr && p->GrantType == kGrantTypeJWTBearer;
}

bool OAuth2::HasContent(const OAuth2* o) {
  return o != nullptr &&
         (o->Enabled || o->ScopeCheck || o->ProtectedResourceMetadata || o->TokenExchange);
}

namespace {

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// RFC 3986 host: an IP literal in brackets, or a registered name of
// unreserved characters, sub-delimiters and percent escapes; then an
// optional port of digits.
bool validHostPort(std::string_view hostport) {
  std::string_view port;
  if (hostport.starts_with("[")) {
    size_t close = hostport.find(']');
    if (close == std::string_view::npos) return false;
    // An IPv6 address (with a zone after "%25") or an IPvFuture literal.
    for (char c : hostport.substr(1, close - 1)) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view(":.%-_~").find(c) != std::string_view::npos;
      if (!ok) return false;
    }
    std::string_view rest = hostport.substr(close + 1);
    // Only a port may follow the bracket: "[::1]:80" leaves "80", while "[::1]x" is refused.
    if (!rest.empty() && rest[0] != ':') return false;
    port = rest.empty() ? rest : rest.substr(1);
  } else {
    // The last colon splits off the port, so "a:b:80" leaves the name "a:b", refused below for its
    // colon. Without a colon, npos makes substr take the whole text.
    size_t colon = hostport.rfind(':');
    std::string_view name = hostport.substr(0, colon);
    if (colon != std::string_view::npos) port = hostport.substr(colon + 1);
    for (size_t i = 0; i < name.size(); ++i) {
      char c = name[i];
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
      if (c == '%') {
        // Both hex digits must lie inside the name: "a%4" fails here, "a%41" passes.
        if (i + 2 >= name.size() || !isHex(name[i + 1]) || !isHex(name[i + 2])) return false;
        i += 2;
        continue;
      }
      if (!ok) return false;
    }
  }
  // An empty port passes, so "host:" is accepted like "host".
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool IsAbsoluteHTTPURL(std::string_view text) {
  openapi3::URI u;
  if (openapi3::ParseURI(text, &u)) return false;
  // The comparison is exact, so accepting "HTTP" relies on ParseURI returning the scheme in lower
  // case.
  if (u.Scheme != "http" && u.Scheme != "https") return false;
  // The parsed authority carries any user information; the host and port
  // follow the last "@".
  std::string_view hostport = u.Host;
  if (size_t at = hostport.rfind('@'); at != std::string_view::npos) {
    hostport = hostport.substr(at + 1);
  }
  return !hostport.empty() && validHostPort(hostport);
}

}  // namespace norq::gateway::apidef::oas
