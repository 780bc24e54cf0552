/*
 * Writes a plugin's JSON and converts the first list entry to and from the classic entry,
 * preferring FunctionName to Name.
 */
#include "gateway/apidef/oas/operation_post_plugin.h"

#include "gateway/apidef/endpoints.h"
#include "gateway/apidef/oas/json_object.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(EndpointPostPlugin)

base::Error EndpointPostPlugin::MarshalJSON(std::string* out) const {
  // A lone Name "n1" is written as functionName "n1", with no name key.
  const bool renamed = FunctionName.empty() && !Name.empty();
  JSONObject o;
  o.Put("enabled", Enabled);
  if (!renamed && !Name.empty()) o.Put("name", Name);
  o.Put("functionName", renamed ? Name : FunctionName);
  o.Put("path", Path);
  return o.Finish(out);
}

void EndpointPostPlugins::Fill(const apidef::GoPluginMeta& meta) {
  if (empty()) return;
  EndpointPostPlugin& first = (*this)[0];
  first.Enabled = !meta.Disabled;
  first.FunctionName = meta.SymbolName;
  // An old name would otherwise be written beside the new function name.
  first.Name.clear();
  first.Path = meta.PluginPath;
}

void EndpointPostPlugins::ExtractTo(apidef::GoPluginMeta* meta) const {
  if (empty()) return;
  const EndpointPostPlugin& first = (*this)[0];
  meta->Disabled = !first.Enabled;
  meta->SymbolName = first.FunctionName.empty() ? first.Name : first.FunctionName;
  meta->PluginPath = first.Path;
}

}  // namespace norq::gateway::apidef::oas
