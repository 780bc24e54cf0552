/*
 * Derives answers from the stored fields of an APIDefinition: its normalised listen path, its MCP
 * role, its place in a version family and where its scope settings come from. The queries compute
 * their result on each call and cache nothing, so they follow later field changes. SetProtocol and
 * MarkAsMCP write the two protocol fields that IsMCP depends on. The free functions add a null
 * check, answering false for a null definition.
 */
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/is_zero.h"
#include "gateway/internal/mcpadapter/target.h"

namespace norq::gateway::apidef {

namespace {

// Listen paths resolved by the gateway from a secret store or file are
// kept as written.
constexpr std::array<std::string_view, 5> listenPathTemplatePrefixes = {
    "env://", "secrets://", "consul://", "vault://", "file://",
};

// Go's path.Clean of a rooted path.
std::string CleanRooted(std::string_view p) {
  // The parts are views into p, so the text behind p must stay alive until out is built.
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view elem = p.substr(i, j - i);
    // An empty element comes from the leading slash or a doubled one; like "." it adds nothing.
    if (elem.empty() || elem == ".") {
    } else if (elem == "..") {
      // At the root there is nothing to remove, so "/../x" gives "/x".
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(elem);
    }
    // Steps past the slash. After the last element i becomes p.size() + 1, which ends the loop.
    i = j + 1;
  }
  std::string out;
  for (std::string_view elem : parts) {
    out.push_back('/');
    out.append(elem);
  }
  return out.empty() ? "/" : out;
}

}  // namespace

std::string APIDefinition::ValidListenPath() const {
  const std::string& lp = Proxy.ListenPath;
  if (lp.empty()) return lp;
  for (std::string_view prefix : listenPathTemplatePrefixes) {
    if (std::string_view(lp).starts_with(prefix)) return lp;
  }
  std::string rooted = lp.front() == '/' ? lp : "/" + lp;
  std::string cleaned = CleanRooted(rooted);
  // Cleaning drops a trailing slash, so it is put back: "/api//orders/" is cleaned to
  // "/api/orders" and returned as "/api/orders/". The root is excluded, or "/" would become "//".
  if (rooted.back() == '/' && cleaned != "/") cleaned.push_back('/');
  return cleaned;
}

std::string APIDefinition::GetAPIDomain() const { return DomainDisabled ? "" : Domain; }

void APIDefinition::SetProtocol(std::string transport, std::string application) {
  JsonRpcVersion = std::move(transport);
  ApplicationProtocol = std::move(application);
}

bool APIDefinition::IsMCP() const { return ApplicationProtocol == kMCPApplicationProtocol; }

void APIDefinition::MarkAsMCP() {
  JsonRpcVersion = std::string(kMCPJSONRPCVersion);
  ApplicationProtocol = std::string(kMCPApplicationProtocol);
}

bool APIDefinition::IsPairedMCPAdapterProxy() const {
  namespace mcp = internal::mcpadapter;
  mcp::Target t = mcp::ParseTarget(Proxy.TargetURL);
  if (!t.ok) return false;
  // For a host that is an API id the path must be empty or "/", and a loop path does not count.
  if (mcp::IsAPIID(t.host)) return t.path.empty() || t.path == "/";
  return mcp::IsLoopPath(t.path);
}

bool APIDefinition::IsMCPManaged() const { return IsMCP() || IsPairedMCPAdapterProxy(); }

bool IsPairedMCPAdapterProxy(const APIDefinition* def) {
  return def != nullptr && def->IsPairedMCPAdapterProxy();
}

bool IsMCPManaged(const APIDefinition* def) { return def != nullptr && def->IsMCPManaged(); }

bool APIDefinition::IsChildAPI() const {
  const std::string& base = VersionDefinition.BaseID;
  return !base.empty() && base != APIID;
}

bool APIDefinition::IsBaseAPI() const {
  const std::string& base = VersionDefinition.BaseID;
  return !VersionDefinition.Versions.empty() && (base.empty() || base == APIID);
}

// Does not look at Versions, so it can be true where IsBaseAPI is false.
bool APIDefinition::IsBaseAPIWithVersioning() const {
  const std::string& base = VersionDefinition.BaseID;
  return VersionDefinition.Enabled && (base.empty() || base == APIID) &&
         !VersionDefinition.Name.empty();
}

// Any content in Scopes switches off the older field, even when the half chosen by UseOpenID is
// itself blank.
std::string APIDefinition::GetScopeClaimName() const {
  if (IsEmpty(Scopes)) return JWTScopeClaimName;
  return UseOpenID ? Scopes.OIDC.ScopeClaimName : Scopes.JWT.ScopeClaimName;
}

reflect::Map<std::string, std::string> APIDefinition::GetScopeToPolicyMapping() const {
  if (IsEmpty(Scopes)) return JWTScopeToPolicyMapping;
  return UseOpenID ? Scopes.OIDC.ScopeToPolicy : Scopes.JWT.ScopeToPolicy;
}

}  // namespace norq::gateway::apidef
