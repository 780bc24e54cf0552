// VirtualEndpoint: an operation answered by a script function instead of
// the upstream.
//
// The function name has two fields: "functionName" and the older "name".
// The JSON form writes a name given only as "name" under "functionName",
// and ExtractTo settles on "functionName", emptying "name" when both are
// set.
//
// Thread-safety: a plain value; ExtractTo changes the receiver.
#pragma once

#include <string>

#include "base/error.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct VirtualMeta;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct VirtualEndpoint {
  bool Enabled = false;
  std::string Name;
  std::string FunctionName;
  std::string Path;
  std::string Body;
  bool ProxyOnError = false;
  bool RequireSession = false;

  // Sets Body for a "blob" source and Path for any other source type; the
  // other of the two is left as it is.
  void Fill(const apidef::VirtualMeta& meta);
  // An inline body wins over a path.
  void ExtractTo(apidef::VirtualMeta* meta);

  base::Error MarshalJSON(std::string* out) const;
};
NORQ_RECORD(VirtualEndpoint, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Name, R"(bson:"name,omitempty" json:"name,omitempty")"),
            (FunctionName, R"(bson:"functionName" json:"functionName")"),
            (Path, R"(bson:"path,omitempty" json:"path,omitempty")"),
            (Body, R"(bson:"body,omitempty" json:"body,omitempty")"),
            (ProxyOnError, R"(bson:"proxyOnError,omitempty" json:"proxyOnError,omitempty")"),
            (RequireSession, R"(bson:"requireSession,omitempty" json:"requireSession,omitempty")"));
NORQ_RECORD_EXTERN(VirtualEndpoint)

}  // namespace norq::gateway::apidef::oas
