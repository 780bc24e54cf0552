// The gateway's own entries of a definition document's servers list: the
// URLs under which gateways serve the API (from its listen path, custom
// domain, gateway tags and their edge endpoints, and versioning), kept
// apart from the entries users wrote. The list operations themselves are
// members of OAS (oas.h); this header holds their settings.
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "reflect/describe.h"

namespace norq::gateway::apidef::oas {

// A gateway host that serves the APIs carrying one of its tags.
struct EdgeEndpoint {
  std::string Endpoint;
  reflect::Slice<std::string> Tags;
};

struct ServerRegenerationConfig {
  // Put in front of a host without a scheme of its own; includes the
  // separator ("https://").
  std::string Protocol;
  std::string DefaultHost;
  reflect::Slice<EdgeEndpoint> EdgeEndpoints;
  bool HybridEnabled = false;
};

}  // namespace norq::gateway::apidef::oas
