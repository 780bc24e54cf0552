/*
 * Decides whether an upstream URL names a REST-as-MCP adapter and which API it stands for,
 * choosing between the two accepted forms by the host's suffix.
 */
#include "gateway/apidef/oas/mcp_proxy_derive.h"

#include "gateway/internal/mcpadapter/target.h"

namespace norq::gateway::apidef::oas {

namespace mcpadapter = gateway::internal::mcpadapter;

namespace {

// Strictly longer, so the bare suffix does not count as an adapter with an empty identifier.
bool isAdapterHost(std::string_view host) {
  return host.size() > mcpadapter::kAPIIDSuffix.size() && host.ends_with(mcpadapter::kAPIIDSuffix);
}

}  // namespace

std::string AdapterSourceAPIID(std::string_view host) {
  if (!isAdapterHost(host)) return {};
  return std::string(host.substr(0, host.size() - mcpadapter::kAPIIDSuffix.size()));
}

AdapterTarget ParseAdapterTarget(std::string_view target) {
  mcpadapter::Target t = mcpadapter::ParseTarget(target);
  if (!t.ok) return {};
  if (isAdapterHost(t.host)) {
    // A suffixed host with the path "/mcp" is refused here and never tried as the second form.
    if (!t.path.empty() && t.path != "/") return {};
    // Computed before the return moves the host away.
    std::string id = AdapterSourceAPIID(t.host);
    return {std::move(t.host), std::move(id), true};
  }
  if (t.path != "/mcp" && t.path != "/mcp/") return {};
  std::string id = t.host;
  return {std::move(t.host), std::move(id), true};
}

}  // namespace norq::gateway::apidef::oas
