// EndpointPostPlugin and EndpointPostPlugins: the plugin run after an
// operation's request has been handled. The classic entry holds one
// plugin, so only the list's first entry is converted.
//
// As for virtual endpoints, a function name given only as "name" is
// written under "functionName".
//
// Thread-safety: plain values.
#pragma once

#include <string>

#include "base/error.h"
#include "reflect/describe.h"

namespace norq::gateway::apidef {
struct GoPluginMeta;
}  // namespace norq::gateway::apidef

namespace norq::gateway::apidef::oas {

struct EndpointPostPlugin {
  bool Enabled = false;
  std::string Name;
  std::string FunctionName;
  std::string Path;

  base::Error MarshalJSON(std::string* out) const;
};
NORQ_RECORD(EndpointPostPlugin, "oas", (Enabled, R"(bson:"enabled" json:"enabled")"),
            (Name, R"(bson:"name,omitempty" json:"name,omitempty")"),
            (FunctionName, R"(bson:"functionName" json:"functionName")"),
            (Path, R"(bson:"path" json:"path")"));
NORQ_RECORD_EXTERN(EndpointPostPlugin)

struct EndpointPostPlugins : reflect::Slice<EndpointPostPlugin> {
  using reflect::Slice<EndpointPostPlugin>::Slice;

  // Writes the first entry; an empty list is left as it is.
  void Fill(const apidef::GoPluginMeta& meta);
  // Reads the first entry; an empty list leaves the classic entry as it
  // is.
  void ExtractTo(apidef::GoPluginMeta* meta) const;
};
NORQ_NAMED(EndpointPostPlugins, "oas", "EndpointPostPlugins");

}  // namespace norq::gateway::apidef::oas
