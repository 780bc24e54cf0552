// Adapter targets: the "vorl://" target texts by which a proxy definition
// names the MCP server it adapts, either an API ("vorl://id:<api>__mcp-server")
// or a host with the MCP loop path ("vorl://host/mcp").
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace norq::gateway::internal::mcpadapter {

inline constexpr std::string_view kTargetScheme = "vorl://";
inline constexpr std::string_view kIDPrefix = "id:";
inline constexpr std::string_view kAPIIDSuffix = "__mcp-server";

struct Target {
  std::string host;
  std::string path;
  bool ok = false;
};

// The host and path of an adapter target, after trimming white space; not
// ok for another scheme or an empty host. A query or fragment ends the
// path and is dropped.
Target ParseTarget(std::string_view target);

// An API identity of an MCP server: ends with "__mcp-server" and is longer
// than that suffix.
bool IsAPIID(std::string_view id);

// "/mcp" or "/mcp/".
bool IsLoopPath(std::string_view path);

}  // namespace norq::gateway::internal::mcpadapter
