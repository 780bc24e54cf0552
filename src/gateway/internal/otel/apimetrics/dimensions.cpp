/*
 * Maps dimension names to small functions that read one text from a RequestContext, and derives
 * the sets of valid names from those same maps, so a new table entry becomes a valid name by
 * itself. A reader finds the extractor by name and calls it with the request. Where the request,
 * the session or a matching tag is absent, the extractors give an empty text or a fixed fallback
 * instead of failing.
 */
#include "gateway/internal/otel/apimetrics/dimensions.h"

#include <cstdlib>
#include <string>

namespace norq::gateway::internal::otel::apimetrics {

namespace {

std::string Decimal(int v) { return std::to_string(v); }

// The rest of the first tag that starts with prefix; empty when none does.
std::string TagSuffix(const RequestContext& rc, std::string_view prefix) {
  if (!rc.Session) return "";
  for (const std::string& tag : rc.Session->Tags) {
    // A tag equal to the prefix also matches and ends the search with an empty text, even when a
    // later tag has more behind it.
    if (tag.compare(0, prefix.size(), prefix) == 0) return tag.substr(prefix.size());
  }
  return "";
}

std::set<std::string, std::less<>> KeysOf(const std::map<std::string, Extractor, std::less<>>& m) {
  std::set<std::string, std::less<>> keys;
  for (const auto& [name, _] : m) keys.insert(name);
  return keys;
}

}  // namespace

std::string truncateKey(std::string_view token) {
  // For the 8 bytes of "abcdefgh" the view starts at 8 - 6 = 2 and leaves "cdefgh". The size test
  // keeps the unsigned subtraction from wrapping on short tokens.
  if (token.size() > 6) token = token.substr(token.size() - 6);
  return std::string(token);
}

// Extractor is a plain function pointer, so a lambda in these tables must not capture anything.
const std::map<std::string, Extractor, std::less<>> metadataExtractors = {
    {"method", [](const RequestContext& rc) { return rc.Request ? rc.Request->Method : ""; }},
    {"response_code", [](const RequestContext& rc) { return Decimal(rc.StatusCode); }},
    {"listen_path", [](const RequestContext& rc) { return rc.ListenPath; }},
    {"endpoint", [](const RequestContext& rc) { return rc.Endpoint; }},
    {"api_id", [](const RequestContext& rc) { return rc.APIID; }},
    {"api_name", [](const RequestContext& rc) { return rc.APIName; }},
    {"org_id", [](const RequestContext& rc) { return rc.OrgID; }},
    {"response_flag",
     [](const RequestContext& rc) {
       // Without a classification the status code stands in, so a bare 404 gives "404".
       return rc.ErrorClassification.empty() ? Decimal(rc.StatusCode) : rc.ErrorClassification;
     }},
    {"ip_address", [](const RequestContext& rc) { return rc.IPAddress; }},
    {"api_version", [](const RequestContext& rc) { return rc.APIVersion; }},
    {"host", [](const RequestContext& rc) { return rc.Request ? rc.Request->Host : ""; }},
    {"scheme",
     [](const RequestContext& rc) {
       return std::string(rc.Request && rc.Request->TLS ? "https" : "http");
     }},
    {"mcp_method", [](const RequestContext& rc) { return rc.MCPMethod; }},
    {"mcp_primitive_type", [](const RequestContext& rc) { return rc.MCPPrimitiveType; }},
    {"mcp_primitive_name", [](const RequestContext& rc) { return rc.MCPPrimitiveName; }},
    {"mcp_error_code",
     [](const RequestContext& rc) {
       // Zero means no MCP error and gives an empty text; a negative code such as -32601 keeps its
       // sign.
       return rc.MCPErrorCode != 0 ? Decimal(rc.MCPErrorCode) : std::string();
     }},
};

const std::map<std::string, Extractor, std::less<>> sessionExtractors = {
    {"api_key", [](const RequestContext& rc) { return truncateKey(rc.Token); }},
    {"oauth_id",
     [](const RequestContext& rc) { return rc.Session ? rc.Session->OauthClientID : ""; }},
    {"alias", [](const RequestContext& rc) { return rc.Session ? rc.Session->Alias : ""; }},
    {"portal_app", [](const RequestContext& rc) { return TagSuffix(rc, "portal-app-"); }},
    {"portal_org", [](const RequestContext& rc) { return TagSuffix(rc, "portal-org-"); }},
};

// Objects in one source file are initialised from top to bottom, so these sets must stay below the
// maps they read.
const std::set<std::string, std::less<>> validMetadataKeys = KeysOf(metadataExtractors);
const std::set<std::string, std::less<>> validSessionKeys = KeysOf(sessionExtractors);

const std::set<std::string, std::less<>> validDimensionSources = {
    "metadata", "session", "header", "context", "response_header", "config_data"};

const regexp::Regexp& statusCodeClassPattern() {
  // Compiled once, on the first call; the language makes this initialisation safe when several
  // threads arrive together.
  static const regexp::Regexp pattern = [] {
    regexp::Regexp re;
    // A constant pattern: it compiles or the build is broken.
    if (regexp::Compile("^[1-5]xx$", &re)) std::abort();
    return re;
  }();
  return pattern;
}

}  // namespace norq::gateway::internal::otel::apimetrics
