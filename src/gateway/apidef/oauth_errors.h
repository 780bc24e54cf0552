// The OAuth 2.0 error table (error code to its description), built once
// and kept for the process's life.
//
// Thread-safety: immutable once built; safe to read from any thread.
#pragma once

#include <map>
#include <string>

namespace norq::gateway::apidef {

// Code ("invalid_request", "access_denied", ...) to description.
const std::map<std::string, std::string, std::less<>>& OAuthErrors();

}  // namespace norq::gateway::apidef
