// Adapter targets of MCP proxies: the upstream URLs by which a proxy
// definition names the REST-as-MCP adapter it serves through, either an
// API served as MCP ("vorl://id:<api>__mcp-server", path empty or "/") or
// an MCP host with the loop path ("vorl://<host>/mcp").
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace norq::gateway::apidef::oas {

// The API an adapter host serves: host without the suffix "__mcp-server"
// when it ends in it and is longer; "" otherwise.
std::string AdapterSourceAPIID(std::string_view host);

struct AdapterTarget {
  std::string host;
  std::string apiID;
  bool ok = false;
};

// The adapter host of an upstream target and the API identifier it stands
// for (the host itself for an MCP host); not ok, with both empty, for any
// other target.
AdapterTarget ParseAdapterTarget(std::string_view target);

}  // namespace norq::gateway::apidef::oas
