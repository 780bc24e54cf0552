/*
 * Converts analytics settings between the classic definition and the extension record, whose two
 * conversions each hand the plugin part to the list's own.
 */
#include "gateway/apidef/oas/middleware_traffic_logs.h"

#include "gateway/apidef/api_definition.h"
#include "gateway/apidef/oas/duration_seconds.h"

namespace norq::gateway::apidef::oas {

NORQ_RECORD_INSTANCE(TrafficLogs)

void CustomAnalyticsPlugins::Fill(const apidef::APIDefinition& api) {
  if (!api.AnalyticsPlugin.Enabled) return;
  CustomPlugin p;
  p.Enabled = true;
  p.FunctionName = api.AnalyticsPlugin.FuncName;
  p.Path = api.AnalyticsPlugin.PluginPath;
  // Assigning through the base type replaces the whole list, so earlier entries never pile up.
  reflect::Slice<CustomPlugin>& self = *this;
  self = reflect::Slice<CustomPlugin>{std::move(p)};
}

void CustomAnalyticsPlugins::ExtractTo(apidef::APIDefinition* api) const {
  if (empty()) return;
  const CustomPlugin& first = (*this)[0];
  // A disabled first entry is copied too, but a later Fill into a fresh record drops it.
  api->AnalyticsPlugin.Enabled = first.Enabled;
  api->AnalyticsPlugin.FuncName = first.FunctionName;
  api->AnalyticsPlugin.PluginPath = first.Path;
}

void TrafficLogs::Fill(const apidef::APIDefinition& api) {
  Enabled = !api.DoNotTrack;
  TagHeaders = api.TagHeaders;
  CustomRetentionPeriod = durationFromSeconds(api.ExpireAnalyticsAfter);
  Plugins.Fill(api);
  // An empty list becomes nil, so "no plugin" has one form after Fill.
  if (Plugins.empty()) Plugins.SetNil();
}

void TrafficLogs::ExtractTo(apidef::APIDefinition* api) const {
  api->DoNotTrack = !Enabled;
  api->TagHeaders = TagHeaders;
  api->ExpireAnalyticsAfter = floorSeconds(CustomRetentionPeriod);
  Plugins.ExtractTo(api);
}

}  // namespace norq::gateway::apidef::oas
