/*
 * Cuts a trimmed target into host and path on views, copying just the two results, and classifies
 * identities and paths by plain text comparison.
 */
#include "gateway/internal/mcpadapter/target.h"

#include "base/strings.h"

namespace norq::gateway::internal::mcpadapter {

Target ParseTarget(std::string_view target) {
  std::string_view s = base::TrimSpace(target);
  if (!s.starts_with(kTargetScheme)) return {};
  s.remove_prefix(kTargetScheme.size());
  if (s.starts_with(kIDPrefix)) s.remove_prefix(kIDPrefix.size());
  if (s.empty()) return {};
  size_t host_end = s.find_first_of("/?#");
  std::string_view host = s.substr(0, host_end);
  if (host.empty()) return {};
  Target t;
  t.host = std::string(host);
  if (host_end != std::string_view::npos && s[host_end] == '/') {
    std::string_view rest = s.substr(host_end);
    t.path = std::string(rest.substr(0, rest.find_first_of("?#")));
  }
  t.ok = true;
  return t;
}

bool IsAPIID(std::string_view id) {
  return id.size() > kAPIIDSuffix.size() && id.ends_with(kAPIIDSuffix);
}

bool IsLoopPath(std::string_view path) { return path == "/mcp" || path == "/mcp/"; }

}  // namespace norq::gateway::internal::mcpadapter
