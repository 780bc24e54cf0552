// The definition functions of the RPC table: API definitions, policies and
// client identity providers of the caller's own organisation, as the
// organisation caches answer them in JSON.
//
// Thread-safety: every function may run from any request task at once.
#pragma once

#include <string>
#include <utility>

#include "base/error.h"
#include "models/rpc_requests.h"
#include "reflect/dynamic.h"

namespace norq::dispatcher {

inline constexpr char kInputInterfaceNotSupported[] = "input interface not supported";

// The request of a caller bound to the organisation it names.
std::pair<models::DefRequest, base::Error> parseAndAuthDefRequest(const std::string& client_id,
                                                                  const reflect::Dynamic& request);

// The answer is text shared with the organisation's cache, handed to the
// writer without a copy: it can run to many megabytes.
std::pair<reflect::Dynamic, base::Error> GetApiDefinitions(const std::string& client_id,
                                                           const reflect::Dynamic& request);
std::pair<std::string, base::Error> GetClientIdPs(const std::string& client_id,
                                                  const reflect::Dynamic& request);
std::pair<std::string, base::Error> GetClientIdP(const std::string& client_id,
                                                 const reflect::Dynamic& request);
std::pair<std::string, base::Error> GetPolicies(const std::string& client_id,
                                                const std::string& org_id);

}  // namespace norq::dispatcher
