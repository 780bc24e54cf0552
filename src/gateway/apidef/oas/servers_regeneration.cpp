/*
 * Works out the URLs under which gateways serve an API and merges them into the document's servers
 * list. The free functions form a pipeline: hosts picks the host names, the URL builders join them
 * with a listen path and version, and generateVorlServers chooses between the plain and the
 * versioned form. RegenerateServers runs that pipeline for the old definition to recognize earlier
 * generated entries, and for the new one to replace them. Generated URLs go to the front of the
 * list and user entries follow. Null entries match no URL and are kept.
 */
#include "gateway/apidef/oas/servers_regeneration.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/gofmt.h"
#include "gateway/apidef/oas/oas.h"
#include "internal/oasutil/servers.h"
#include "openapi3/uri.h"

namespace norq::gateway::apidef::oas {

namespace {

bool contains(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool contains(const reflect::Slice<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// The hosts under which gateways serve api; the empty host stands for a
// URL made of the path alone.
std::vector<std::string> hosts(const apidef::APIDefinition& api,
                               const ServerRegenerationConfig& config) {
  // An active custom domain replaces the other hosts and is returned without the empty host, so no
  // URL of the path alone is produced.
  if (!api.DomainDisabled && !api.Domain.empty()) return {api.Domain};
  std::vector<std::string> out;
  if (!api.TagsDisabled && !api.Tags.empty()) {
    for (const EdgeEndpoint& edge : config.EdgeEndpoints) {
      const bool shared = std::any_of(edge.Tags.begin(), edge.Tags.end(),
                                      [&](const std::string& t) { return contains(api.Tags, t); });
      // One shared tag is enough: an API tagged "eu" gets the edge tagged "eu" and not the one
      // tagged "us".
      if (shared) out.push_back(edge.Endpoint);
    }
    // With tags but no matching edge, DefaultHost is not used as a substitute; the path alone
    // remains.
    if (out.empty()) out.push_back("");
  } else if (config.HybridEnabled) {
    out.push_back("");
  } else {
    out.push_back(config.DefaultHost);
  }
  // Adds the path-only URL last, unless a branch above, an edge or an empty DefaultHost has
  // already supplied the empty host.
  if (!contains(out, "")) out.push_back("");
  return out;
}

std::string buildServerURL(const std::string& protocol, std::string host,
                           const std::string& listen_path) {
  std::string path = listen_path;
  if (path.empty() || path.front() != '/') path.insert(0, "/");
  path = openapi3::CleanPath(path);
  if (host.empty()) return path;
  if (host.back() == '/') host.pop_back();
  // A host with its own scheme keeps it, so the configured protocol is not put in front a second
  // time.
  if (host.starts_with("http://") || host.starts_with("https://")) return host + path;
  return protocol + host + path;
}

// Places the version by location: for "/base", key "k" and version "v", "url-param" gives
// "/base?k=v", "header" leaves "/base", and other values give "/base/v".
std::string buildVersionedServerURL(const std::string& protocol, const std::string& host,
                                    const std::string& listen_path, const std::string& location,
                                    const std::string& key, const std::string& version) {
  std::string base = buildServerURL(protocol, host, listen_path);
  if (location == "header") return base;
  if (location == "url-param") return base + "?" + key + "=" + version;
  if (base.empty() || base.back() != '/') base += '/';
  return base + version;
}

std::vector<std::string> standardServers(const apidef::APIDefinition& api,
                                         const ServerRegenerationConfig& config) {
  std::vector<std::string> out;
  for (const std::string& host : hosts(api, config)) {
    out.push_back(buildServerURL(config.Protocol, host, api.Proxy.ListenPath));
  }
  return out;
}

// Lists the versioned URLs under the base API's listen path first, then the unversioned fallback,
// then the API's own path. Hosts come from api, while location, key and default come from base.
std::vector<std::string> versionedServers(const apidef::APIDefinition& api,
                                          const apidef::APIDefinition* base, std::string version,
                                          const ServerRegenerationConfig& config) {
  if (base == nullptr) return standardServers(api, config);
  const apidef::VersionDefinition& vd = base->VersionDefinition;
  // Without a given name, the version is the first one whose id is this API; an API that the base
  // does not list gets the plain URLs.
  if (version.empty()) {
    for (const auto& [name, id] : vd.Versions) {
      if (id == api.APIID) {
        version = name;
        break;
      }
    }
    if (version.empty()) return standardServers(api, config);
  }
  const bool is_base = api.APIID == base->APIID;
  const std::vector<std::string> all_hosts = hosts(api, config);
  std::vector<std::string> out;
  for (const std::string& host : all_hosts) {
    out.push_back(buildVersionedServerURL(config.Protocol, host, base->Proxy.ListenPath,
                                          vd.Location, vd.Key, version));
  }
  // The default version also answers at the base path without a version. Header versioning is left
  // out because its URL above is that same path, and the entry would appear twice. kSelf as
  // default stands for the base itself.
  if (vd.FallbackToDefault && !vd.Default.empty() && vd.Location != "header" &&
      (version == vd.Default || (vd.Default == apidef::kSelf && is_base))) {
    for (const std::string& host : all_hosts) {
      out.push_back(buildServerURL(config.Protocol, host, base->Proxy.ListenPath));
    }
  }
  // A child that is not internal can also be reached at its own listen path; for the base that
  // path is the one already used above.
  if (!api.Internal && !is_base) {
    for (const std::string& host : all_hosts) {
      out.push_back(buildServerURL(config.Protocol, host, api.Proxy.ListenPath));
    }
  }
  return out;
}

std::vector<std::string> generateVorlServers(const apidef::APIDefinition& api,
                                             const apidef::APIDefinition* base,
                                             const std::string& version,
                                             const ServerRegenerationConfig& config) {
  const apidef::VersionDefinition& vd = api.VersionDefinition;
  // An API is treated as a child if it names another API as its base, or if the caller passes a
  // different base with versioning enabled. A child whose base is null falls back to plain URLs in
  // versionedServers.
  const bool child = !vd.BaseID.empty() && vd.BaseID != api.APIID;
  const bool other_base =
      base != nullptr && base->APIID != api.APIID && base->VersionDefinition.Enabled;
  if (child || other_base) return versionedServers(api, base, version, config);
  // Here the API is its own base, so it is passed as both arguments.
  if (vd.Enabled && !vd.Name.empty()) return versionedServers(api, &api, vd.Name, config);
  return standardServers(api, config);
}

std::string normalizeServerURL(const std::string& text) {
  openapi3::URI u;
  if (openapi3::ParseURI(text, &u)) {
    return text.ends_with('/') ? text.substr(0, text.size() - 1) : text;
  }
  std::string path = openapi3::CleanPath(u.Path);
  if (path.ends_with('/')) path.pop_back();
  // The root path lost its slash just above; restoring it makes a URL without a path equal to one
  // ending in "/".
  if (path.empty() || path == ".") path = "/";
  u.Path = std::move(path);
  return u.String();
}

// A null entry of the list (null in the stored document) has no URL: it
// matches no text and is carried along wherever the entries around it are
// kept.
bool hasURL(const reflect::Ptr<openapi3::Server>& s, std::string_view url) {
  return s && s->URL == url;
}

reflect::Ptr<openapi3::Server> newServer(std::string url) {
  auto s = reflect::Ptr<openapi3::Server>::Make();
  s->URL = std::move(url);
  return s;
}

}  // namespace

// Compares by the parsed form, so "/api/{id:.*}" removes a stored "/api/{id}". An empty URL does
// nothing, and a parse error leaves the list unchanged.
base::Error OAS::RemoveServer(const std::string& url) {
  if (url.empty()) return {};
  norq::internal::oasutil::ServerUrl parsed;
  if (auto err = norq::internal::oasutil::ParseServerUrl(url, &parsed)) return err;
  openapi3::Servers kept;
  for (const auto& s : Servers) {
    if (!hasURL(s, parsed.UrlNormalized)) kept.push_back(s);
  }
  Servers = std::move(kept);
  return {};
}

// Builds the new list aside and assigns it at the end, so one bad URL leaves Servers as it was.
// New entries come first in the given order, and with no URLs the list stays untouched.
base::Error OAS::AddServers(const reflect::Slice<std::string>& urls) {
  openapi3::Servers added;
  for (const std::string& url : urls) {
    norq::internal::oasutil::ServerUrl parsed;
    if (auto err = norq::internal::oasutil::ParseServerUrl(url, &parsed)) return err;
    auto s = newServer(std::move(parsed.UrlNormalized));
    s->Variables = std::move(parsed.Variables);
    added.push_back(std::move(s));
  }
  if (added.empty()) return {};
  for (const auto& s : Servers) {
    if (!s || !contains(urls, s->URL)) added.push_back(s);
  }
  Servers = std::move(added);
  return {};
}

// Treats the first entry as the gateway's if its URL equals old_url. A new URL with braces removes
// that entry, a plain one overwrites its URL in place. If the first entry is something else, a
// non-empty list does not change.
void OAS::UpdateServers(const std::string& url, const std::string& old_url) {
  const bool has_pattern = url.find('{') != std::string::npos && url.find('}') != std::string::npos;
  const bool gateway_made = !Servers.empty() && hasURL(Servers[0], old_url);
  if (gateway_made && has_pattern) {
    openapi3::Servers rest;
    for (size_t i = 1; i < Servers.size(); ++i) rest.push_back(Servers[i]);
    Servers = std::move(rest);
    return;
  }
  if (gateway_made) Servers[0]->URL = url;
  if (Servers.empty()) Servers.push_back(newServer(url));
}

// Takes the URLs as they are, without the parsing and variables of AddServers, and so cannot fail
// on a malformed one.
void OAS::ReplaceServers(const reflect::Slice<std::string>& urls,
                         const reflect::Slice<std::string>& old_urls) {
  openapi3::Servers out;
  for (const std::string& url : urls) out.push_back(newServer(url));
  for (const auto& s : Servers) {
    if (!s || !contains(old_urls, s->URL)) out.push_back(s);
  }
  Servers = std::move(out);
}

base::Error OAS::RegenerateServers(const apidef::APIDefinition& api,
                                   const apidef::APIDefinition* old_api,
                                   const apidef::APIDefinition* base,
                                   const apidef::APIDefinition* old_base,
                                   const std::string& version_name,
                                   const ServerRegenerationConfig& config) {
  std::vector<std::string> old_generated;
  if (old_api != nullptr) {
    // The old URLs are rebuilt with the current version name and config, so entries made under
    // other settings are not recognized and count as user entries.
    for (const std::string& url : generateVorlServers(*old_api, old_base, version_name, config)) {
      old_generated.push_back(normalizeServerURL(url));
    }
  }
  openapi3::Servers user;
  for (const auto& s : Servers) {
    if (!s || old_generated.empty() || !contains(old_generated, normalizeServerURL(s->URL))) {
      user.push_back(s);
    }
  }
  // The list is emptied so that AddServers sees no old entries; if it then fails, the list stays
  // empty.
  Servers = openapi3::Servers();
  reflect::Slice<std::string> generated;
  for (std::string& url : generateVorlServers(api, base, version_name, config)) {
    generated.push_back(std::move(url));
  }
  if (auto err = AddServers(generated)) return base::Errorf("failed to add Vorl servers: %w", err);
  for (const auto& s : user) {
    if (!s) {
      Servers.push_back(s);
      continue;
    }
    const std::string normalized = normalizeServerURL(s->URL);
    // Servers grows during this loop, so a user entry is dropped if it equals a generated URL or
    // an earlier user entry after normalization.
    const bool present = std::any_of(Servers.begin(), Servers.end(), [&](const auto& have) {
      return have && normalizeServerURL(have->URL) == normalized;
    });
    if (!present) Servers.push_back(s);
  }
  return {};
}

// Returns fresh entries holding just the URL, without parsing path patterns, and leaves the
// document unchanged.
openapi3::Servers OAS::GenerateVorlServers(const apidef::APIDefinition& api,
                                           const apidef::APIDefinition* base,
                                           const std::string& version_name,
                                           const ServerRegenerationConfig& config) const {
  openapi3::Servers out;
  for (std::string& url : generateVorlServers(api, base, version_name, config)) {
    out.push_back(newServer(std::move(url)));
  }
  return out;
}

}  // namespace norq::gateway::apidef::oas
