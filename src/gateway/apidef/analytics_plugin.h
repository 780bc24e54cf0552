// The analytics plug-in settings of a definition (key "analytics_plugin").
// Every key is left out of the JSON when empty, so an unset plug-in is
// written as {}.
//
// Thread-safety: a plain value, written before it is shared.
#pragma once

#include <cstdint>
#include <string>

#include "reflect/describe.h"

namespace norq::gateway::apidef {

struct AnalyticsPluginConfig {
  bool Enabled = false;
  std::string PluginPath;
  std::string FuncName;
};
NORQ_RECORD(AnalyticsPluginConfig, "apidef", (Enabled, R"(bson:"enable" json:"enable,omitempty")"),
            (PluginPath, R"(bson:"plugin_path" json:"plugin_path,omitempty")"),
            (FuncName, R"(bson:"func_name" json:"func_name,omitempty")"));
NORQ_RECORD_EXTERN(AnalyticsPluginConfig)

}  // namespace norq::gateway::apidef
